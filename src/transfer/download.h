// Storing what the device sends after the S8 command in a file.
#pragma once

void downloadFile();

// When the process ends in the middle of a download (a signal, Ctrl-C): what was received
// goes into the file, ended by its Ctrl-Z as at every end, and the file is closed.
void saveDownloadOnExit();
