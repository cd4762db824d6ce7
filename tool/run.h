// One run of the tool, from the banner to the closing line.
#pragma once

#include <cstdint>

#include "controller/window.h"

// Returns the process exit status; option errors end the process earlier.
int RunTool(int argc, char* argv[]);

// Reads the six firmware-version bytes of the mapped window, one 8-bit load
// each, in window order.
void ReadFirmwareVersion(std::uint8_t (&version)[FW_VERSION_LENGTH]);
