// One run of the tool, from the banner to the closing line.
#pragma once

// Returns the process exit status; option errors end the process earlier.
int RunTool(int argc, char* argv[]);
