// corvane-vcmd: administers Corvane SATA RAID controllers through the firmware's
// vendor-command mailbox.
#include "tool/run.h"

int main(int argc, char* argv[]) {
  return RunTool(argc, argv);
}
