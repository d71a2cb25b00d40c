#pragma once

// Wire constants and record layouts of the file service the viewer offers over the relay: the
// join header, the one-byte opcodes of both channels, the status byte, the replies with a fixed
// layout and the FileListEntry listing. Shared by the viewer and velkor-sim.
//
// Every integer travels little-endian. Names travel as a u16 byte count followed by that many
// bytes of UTF-16LE text, no terminator. Records use the unaligned little-endian field types of
// the management records, so they have alignment 1, start zeroed and never need padding.

#include <array>
#include <cstddef>
#include <cstdint>

#include "server_link/RmsRecords.h"

namespace velkor::viewer {

using server_link::LeInt;
using server_link::LeU16;
using server_link::LeU32;
using server_link::Zero;
using LeI64 = LeInt<std::int64_t>;

// ===== Joining a channel ======================================================================

// First record on each channel, sent as one 52-byte record between the two key exchanges.
inline constexpr std::uint16_t kRelayJoinCommand = 700;
inline constexpr std::size_t kRelayJoinHeaderSize = 52;

struct RelayJoinHeader {
    LeU16 command;
    LeU32 serverNumber;  // rfbServerNum of the relay endpoint
    Zero<46> reserved;
};
static_assert(sizeof(RelayJoinHeader) == kRelayJoinHeaderSize);
static_assert(offsetof(RelayJoinHeader, serverNumber) == 2);

// ===== Opcodes ================================================================================

// Command channel (and, where marked, the data channel).
inline constexpr std::uint8_t FT_COMMAND_CLOSE = 0;  // no name of its own: closes the channel
inline constexpr std::uint8_t FT_COMMAND_CREATE_DIRECTORY = 3;  // both channels
inline constexpr std::uint8_t FT_COMMAND_DIRECTORY_RENAME = 4;
inline constexpr std::uint8_t FT_COMMAND_DELETE_DIRECTORY = 5;
inline constexpr std::uint8_t FT_COMMAND_DELETE_FILE = 6;
inline constexpr std::uint8_t FT_COMMAND_CHANGE_DIRECTORY = 7;  // both channels
inline constexpr std::uint8_t FT_COMMAND_GET_TOTAL_SPACE = 8;
inline constexpr std::uint8_t FT_COMMAND_GET_REMAIN_SPACE = 9;
inline constexpr std::uint8_t FT_COMMAND_GET_CURRENT_PATH = 10;
inline constexpr std::uint8_t FT_COMMAND_GET_FILE_LIST = 11;  // both channels
inline constexpr std::uint8_t FT_COMMAND_GET_DRIVE_LIST = 12;
inline constexpr std::uint8_t FT_COMMAND_GET_FILE_SIZE = 13;
inline constexpr std::uint8_t FT_COMMAND_OPEN_DATA_CONNECTION = 14;
inline constexpr std::uint8_t FT_COMMAND_OPEN_FILE_FOR_WRITE = 16;  // data channel: receive a file
inline constexpr std::uint8_t FT_COMMAND_OPEN_FILE_FOR_READ = 17;   // data channel: send a file
inline constexpr std::uint8_t FT_COMMAND_FILE_LIST2 = 23;
inline constexpr std::uint8_t FT_COMMAND_GET_DESKTOP_PATH = 24;
inline constexpr std::uint8_t FT_COMMAND_GET_DOCUMENT_PATH = 25;

// ===== Replies ================================================================================

// The one-byte answer of create, rename, delete, change directory and file open.
inline constexpr std::uint8_t kStatusSuccess = 0;
inline constexpr std::uint8_t kStatusFailure = 1;

// Total and free space (opcodes 8, 9).
struct SpaceReply {
    std::uint8_t status = kStatusSuccess;
    LeI64 bytes;
};
static_assert(sizeof(SpaceReply) == 9);

// File size (opcode 13), high word first.
struct FileSizeReply {
    std::uint8_t status = kStatusSuccess;
    LeU32 sizeHigh;
    LeU32 sizeLow;
};
static_assert(sizeof(FileSizeReply) == 9);

// Current path (opcode 10): this header, then the path's UTF-16LE bytes in the same frame.
struct CurrentPathReplyHeader {
    std::uint8_t status = kStatusSuccess;
    LeU16 byteLength;
};
static_assert(sizeof(CurrentPathReplyHeader) == 3);

// The fixed drive list (opcode 12): one drive "/" and the end mark.
inline constexpr std::array<std::uint8_t, 16> kDriveList = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x2F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Most name bytes a FILE_LIST2 request may carry.
inline constexpr std::size_t kFileList2NameCapacity = 256;

// ===== FileListEntry ==========================================================================

// One record of a listing; the name's bytes follow it. Sizes go high word first, times low word
// first. The desktop and document path replies (opcodes 24, 25) send this header with every
// field zero but the name length, then the name in a second frame.
struct FileListEntry {
    std::uint8_t flag = 0;
    LeU32 attributes;
    LeU32 sizeHigh;
    LeU32 sizeLow;
    LeU32 timeLow;
    LeU32 timeHigh;
    LeU16 nameLength;
};
static_assert(sizeof(FileListEntry) == 23);
static_assert(offsetof(FileListEntry, nameLength) == 21);

// Bytes of a record after its flag byte.
inline constexpr std::size_t kFileListFieldsSize = sizeof(FileListEntry) - 1;

inline constexpr std::uint8_t kFileListFlagRecord = 0;
inline constexpr std::uint8_t kFileListFlagEnd = 2;
inline constexpr std::uint32_t kAttributeDirectory = 16;
inline constexpr std::uint32_t kAttributeNormal = 128;
// The ".." record reports this size.
inline constexpr std::uint32_t kParentEntrySizeLow = 1000;

// FILETIME: 100-nanosecond ticks since 1601-01-01 UTC.
inline constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000LL;
inline constexpr std::int64_t kFileTimeTicksPerSecond = 10000000LL;

// ===== Data channel ===========================================================================

// File content moves in pieces of at most this many bytes, one frame per piece when sending.
inline constexpr std::size_t kTransferChunkSize = 4096;

// Posted on the viewer's notification bus by fileTransferStatusInfo, keys spelled so.
inline constexpr char kFileTransferStatusNotification[] = "FILE_TRANSFER_STATUS";
inline constexpr char kFileTransferStatusInfoKey[] = "FileTrasnsferStatusInfo";
inline constexpr char kFileTransferDetailInfoKey[] = "DetailInfo";

}  // namespace velkor::viewer
