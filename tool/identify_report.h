// Decoding helpers of the IDENTIFY DEVICE report.
#pragma once

#include <cstdint>

// Logical sector size of an IDENTIFY page in 512-byte units (low 8 bits).
std::uint8_t SectorMultiplier(const std::uint8_t* page);
