// The parameter file: LineParams kept from one run to the next as one line of text.
#pragma once

void loadParamFile(const char* name);
void saveParamFile();
