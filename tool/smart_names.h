// SMART attribute names, padded to one column width so that the columns after
// the name line up in the attribute table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Every table name must be exactly this many characters, trailing blanks included.
// AllNamesHaveWidth enforces it at compile time, so "Read Error Rate" (15 characters) carries 19
// blanks.
inline constexpr std::size_t kSmartNameWidth = 34;

// Pairs a one-byte SMART attribute ID with its padded display name. The name points at a string
// literal, so the table owns no memory.
struct SmartAttributeName {
  // SmartAttributeNameOf stops at the first entry that matches, so a repeated ID would hide every
  // later entry with that ID. Names, by contrast, may repeat under different IDs, as 0xB0 and 0xB6
  // do.
  std::uint8_t id;
  // Must be a NUL-terminated string, because both the width check and printf with %s measure it up
  // to the terminator.
  const char* name;
};

// Ends with ID 0, whose name is printed for every ID the table lacks.
inline constexpr std::array<SmartAttributeName, 81> smartdata_id_list{{
    {0x01, "Read Error Rate                   "},
    {0x02, "Throughput Performance            "},
    {0x03, "Spin-Up Time                      "},
    {0x04, "Start/Stop Count                  "},
    {0x05, "Reallocated Sector Count          "},
    {0x06, "Read Channel Margin               "},
    {0x07, "Seek Error Rate                   "},
    {0x08, "Seek Time Performance             "},
    {0x09, "Power-On Hours                    "},
    {0x0A, "Spin Retry Count                  "},
    {0x0B, "Recalibration Retries             "},
    {0x0C, "Power Cycle Count                 "},
    {0x0D, "Soft Read Error Rate              "},
    {0x16, "Current Helium Level              "},
    {0xAA, "Available Reserved Space          "},
    {0xAB, "SSD Program Fail Count            "},
    {0xAC, "SSD Erase Fail Count              "},
    {0xAD, "SSD Wear Leveling Count           "},
    {0xAE, "Unexpected power loss count       "},
    {0xAF, "Power Loss Protection Failure     "},
    {0xB0, "Erase Fail Count                  "},
    {0xB1, "Wear Range Delta                  "},
    {0xB3, "Used Reserved Block Count Total   "},
    {0xB4, "Unused Reserved Block Count Total "},
    {0xB5, "Program Fail Count Total          "},
    {0xB6, "Erase Fail Count                  "},
    {0xB7, "SATA Downshift Error Count        "},
    {0xB8, "End-to-End error                  "},
    {0xB9, "Head Stability                    "},
    {0xBA, "Induced Op-Vibration Detection    "},
    {0xBB, "Reported Uncorrectable Errors     "},
    {0xBC, "Command Timeout                   "},
    {0xBD, "High Fly Writes                   "},
    {0xBE, "Airflow Temperature               "},
    {0xBF, "G-sense Error Rate                "},
    {0xC0, "Power-off Retract Count           "},
    {0xC1, "Load Cycle Count                  "},
    {0xC2, "Temperature                       "},
    {0xC3, "Hardware ECC Recovered            "},
    {0xC4, "Reallocation Event Count          "},
    {0xC5, "Current Pending Sector Count      "},
    {0xC6, "Uncorrectable Sector Count        "},
    {0xC7, "UltraDMA CRC Error Count          "},
    {0xC8, "Write Error Rate                  "},
    {0xC9, "Soft Read Error Rate              "},
    {0xCA, "Data Address Mark errors          "},
    {0xCB, "Run Out Cancel                    "},
    {0xCC, "Soft ECC Correction               "},
    {0xCD, "Thermal Asperity Rate             "},
    {0xCE, "Flying Height                     "},
    {0xCF, "Spin High Current                 "},
    {0xD0, "Spin Buzz                         "},
    {0xD1, "Offline Seek Performance          "},
    {0xD3, "Vibration During Write            "},
    {0xD4, "Shock During Write                "},
    {0xDC, "Disk Shift                        "},
    {0xDD, "G-Sense Error Rate                "},
    {0xDE, "Loaded Hours                      "},
    {0xDF, "Load/Unload Retry Count           "},
    {0xE0, "Load Friction                     "},
    {0xE1, "Load/Unload Cycle Count           "},
    {0xE2, "Load 'In'-time                    "},
    {0xE3, "Torque Amplification Count        "},
    {0xE4, "Power-Off Retract Cycle           "},
    {0xE6, "GMR Head Amplitude                "},
    {0xE7, "Temperature                       "},
    {0xE8, "Available Reserved Space          "},
    {0xE9, "Media Wearout Indicator           "},
    {0xEA, "Average AND Maximum Erase Count   "},
    {0xEB, "Good AND System Block Count       "},
    {0xF0, "Head Flying Hours                 "},
    {0xF1, "Total LBAs Written                "},
    {0xF2, "Total LBAs Read                   "},
    {0xF3, "Total LBAs Written Expanded       "},
    {0xF4, "Total LBAs Read Expanded          "},
    {0xF9, "NAND Writes (1GiB)                "},
    {0xFA, "Read Error Retry Rate             "},
    {0xFB, "Minimum Spares Remaining          "},
    {0xFC, "Newly Added Bad Flash Block       "},
    {0xFE, "Free Fall Protection              "},
    {0x00, "unknow                            "},
}};

namespace smart_names_check {
// Evaluated by the compiler. It walks all 81 entries and measures each name with string_view,
// which counts characters up to the NUL.
constexpr bool AllNamesHaveWidth() {
  for (const SmartAttributeName& entry : smartdata_id_list) {
    // A name one character short or long would shift the hex columns that PrintAttributeRow prints
    // after it. This makes the function return false, and the static_assert below then fails the
    // build.
    if (std::string_view(entry.name).size() != kSmartNameWidth) {
      return false;
    }
  }
  return true;
}
// The static_assert forces the check during compilation. A badly padded name therefore stops the
// build instead of misaligning the report at run time.
static_assert(AllNamesHaveWidth());
// The terminator must be last. The lookup returns as soon as it meets ID 0, so any entry placed
// after the terminator could never be found. Every ID that the table lacks, for example 0x0E,
// prints the terminator's name.
static_assert(smartdata_id_list.back().id == 0);
}  // namespace smart_names_check

// The name of the first entry whose ID is id or 0 (the terminator).
const char* SmartAttributeNameOf(std::uint8_t id);
