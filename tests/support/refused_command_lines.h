// The command lines the option parser refuses, each with the usage code its
// first failed check gives (0: -h, which ends parsing and prints the help
// text). The in-process parser test and the real binary's test both run every
// one of them, so the two cannot drift apart.
#pragma once

#include <string>
#include <vector>

namespace support {

struct RefusedCommandLine {
  std::vector<std::string> words;  // after the program name
  int code;  // what the parser returns and the binary exits with
};

inline const std::vector<RefusedCommandLine>& RefusedCommandLines() {
  static const std::vector<RefusedCommandLine> lines = {
      {{"-h"}, 0},
      {{"-H", "-gx"}, 0},  // -h ends parsing before the bad option
      {{"-x"}, 1},
      {{"-B"}, 1},
      {{"-gc", "-x"}, 1},
      {{"-dFFFFFF"}, 2},
      {{"-d-1"}, 2},
      {{"-d"}, 2},  // no attached address
      {{"-d", "020000"}, 2},
      {{"-D", "-gc"}, 2},
      {{"-gx", "-h"}, 3},  // options are handled in order
      {{"-gx"}, 3},
      {{"-g"}, 3},
      {{"-p"}, 3},
      {{"-psx"}, 3},
      {{"-srx", "0"}, 3},  // the attached text must be exactly one letter
      {{"-sx", "0"}, 3},   // the port word is read, then the command check fails
      {{"-s"}, 3},
      {{"-s", "r"}, 3},  // a separate word is no sub-letter
      {{"-ls"}, 3},      // the s closes a group of letters
      {{"-ix"}, 3},
      {{"-ae"}, 3},  // no state word
      {{"-ae", "x"}, 3},
      {{"-ax", "e"}, 3},
      {{"-mx"}, 3},
      {{"-mc"}, 4},  // no mode word
      {{"-mc", "RAID5"}, 4},
      {{"-gc", "-mx"}, 4},  // a command is set, the mode is not
      {{"-sr"}, 5},         // no word: the port stays unset
      {{"-sr", "2"}, 5},
      {{"-sr", "-1"}, 5},
      {{"-id", "1ff"}, 5},
      {{"-gc", "-ix"}, 5},  // an unmatched -i reads no word
      {{"-l", "-sr"}, 5},   // the checks apply with -l too, which would not run the command
      {{"-mc", "RAID0"}, 6},  // no stripe-size word
      {{"-mc", "raid0"}, 6},
  };
  return lines;
}

}  // namespace support
