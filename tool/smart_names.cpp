// Lookup in the SMART attribute name table.
#include "tool/smart_names.h"

const char* SmartAttributeNameOf(std::uint8_t id) {
  for (const SmartAttributeName& entry : smartdata_id_list) {
    if (entry.id == id || entry.id == 0) {
      return entry.name;
    }
  }
  return smartdata_id_list.back().name;  // unreachable: the table ends with ID 0
}
