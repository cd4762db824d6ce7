// Mailbox transport: hands one command image to the firmware and reads its
// acknowledgement back through the register window.
#pragma once

#include <cstdint>

// Sends length/4 words of buf and waits until the firmware clears the doorbell.
// Returns 1 on completion, 0 (after printing why) when the firmware was not
// ready or did not finish within timeout_seconds of processor time.
int MmioSendCommand(const std::uint8_t* buf, std::uint16_t length, std::uint8_t timeout_seconds);

// Copies length/4 words of the mailbox into dst. Always returns 1.
int MmioGetAck(std::uint8_t* dst, std::uint16_t length);

// Writes the 8 signature bytes of a command head, nothing else.
void FillOutSignature(std::uint8_t* p);
