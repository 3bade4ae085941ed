// The test program's flash diagnostic and the controller buffer test.
#include <algorithm>
#include <cstdint>
#include <span>

#include "device/debug_log.h"
#include "device/vendor_access.h"
#include "device/vendor_commands.h"

namespace kv {
namespace {

// The only result byte counted as a pass; any other byte, or an answer other than kCommandOk, logs
// the failure and gives false.
constexpr std::uint8_t kDiagnosticPassed = 0xFF;
// The pattern is made of 16-bit words, so the test area holds half as many words as bytes.
constexpr std::size_t kBufferTestWords = kBufferTestBytes / 2;
// Pass p uses seed kFirstSeed + p * kSeedStep: pass 0 writes from 4096, pass 1 from 4107, pass 2
// from 4118.
constexpr std::uint16_t kFirstSeed = 4096;
constexpr std::uint16_t kSeedStep = 11;

// Word i is seed + i, wrapping at 16 bits; write and read-back both derive it from the seed alone,
// so they agree without sharing state.
std::uint16_t PatternWord(std::uint16_t seed, std::size_t i) {
    return static_cast<std::uint16_t>(seed + i);
}

}  // namespace

bool VA_FlashDiagnostic(PortDrive& port, std::uint8_t kind, std::uint16_t parameter,
                        std::uint8_t& result) {
    if (VC_TST_FlashDiagnostic(port, kind, parameter, result) == kCommandOk &&
        result == kDiagnosticPassed) {
        return true;
    }
    OutputDbgMsg(port, "FAILED(VA_FlashDiagnostic)\r\n");
    return false;
}

bool VA_TestWriteBuffer(PortDrive& port, std::span<std::uint8_t> buffer, std::uint8_t bufferIndex,
                        std::uint16_t seed) {
    if (buffer.size() < kBufferTestBytes) {
        OutputDbgMsg(port, "FAILED(VC_TST_WriteBuffer)\r\n");
        return false;
    }
    for (std::size_t i = 0; i < kBufferTestWords; ++i) {
        const std::uint16_t word = PatternWord(seed, i);
        // Stored little-endian: word 0x1001 becomes the bytes 0x01, 0x10.
        buffer[2 * i] = static_cast<std::uint8_t>(word);
        buffer[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    if (VC_TST_WriteBuffer(port, bufferIndex, kBufferTestAddress, buffer.data(),
                           kBufferTestSectors) != kCommandOk) {
        OutputDbgMsg(port, "FAILED(VC_TST_WriteBuffer)\r\n");
        return false;
    }
    return true;
}

bool VA_TestReadBuffer(PortDrive& port, std::span<std::uint8_t> buffer, std::uint8_t bufferIndex,
                       std::uint16_t seed) {
    if (buffer.size() < kBufferTestBytes) {
        return false;
    }
    // The write just filled this same span with the identical pattern, so without clearing it a
    // read that put nothing there would still compare equal.
    std::fill_n(buffer.begin(), kBufferTestBytes, std::uint8_t{0});
    if (VC_TST_ReadBuffer(port, bufferIndex, kBufferTestAddress, buffer.data(),
                          kBufferTestSectors) != kCommandOk) {
        return false;
    }
    for (std::size_t i = 0; i < kBufferTestWords; ++i) {
        // Rebuilds each word little-endian and stops at the first word that differs from the
        // pattern.
        const std::uint16_t word =
            static_cast<std::uint16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        if (word != PatternWord(seed, i)) {
            return false;
        }
    }
    return true;
}

// Each pass writes and reads back a new seed, so a controller buffer still holding the previous
// pass's pattern fails the comparison; the first failing pass ends the test.
bool VA_BufferTest(PortDrive& port, std::span<std::uint8_t> buffer, std::uint8_t bufferIndex) {
    for (int pass = 0; pass < kBufferTestPasses; ++pass) {
        const auto seed = static_cast<std::uint16_t>(kFirstSeed + pass * kSeedStep);
        if (!VA_TestWriteBuffer(port, buffer, bufferIndex, seed) ||
            !VA_TestReadBuffer(port, buffer, bufferIndex, seed)) {
            return false;
        }
    }
    return true;
}

}  // namespace kv
