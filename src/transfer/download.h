// Storing what the device sends after the S8 command in a file.
#pragma once

void downloadFile();
