// The host's layouts as the tests know them, written out here apart from
// hostapi/host_records.txt: the plug-in and the simulated host both take
// theirs from the header made from it, so a wrong value there would move on
// both sides and go unseen unless the tests hold it against these.
#pragma once
#include <cstddef>

namespace host_layout {

// The register table's descriptor.
inline constexpr std::size_t DescriptorVersion = 6;       // int16_t
inline constexpr std::size_t DescriptorRecordBuffer = 8;  // char *
inline constexpr std::size_t DescriptorHandler = 104;     // TableHandler

// The record buffer's two texts.
inline constexpr std::size_t RecordText = 4;
inline constexpr std::size_t RecordDescription = 142;

// The areas the plug-in lends the host for a transfer.
inline constexpr std::size_t CursorSize = 196;
inline constexpr std::size_t LinkDescriptorSize = 349;
inline constexpr std::size_t LinkValue = 48;  // int16_t, in the link descriptor
inline constexpr std::size_t LinkText = 50;   // char[41], in the link descriptor
inline constexpr std::size_t GoodsLineSize = 256;
inline constexpr std::size_t Field13Size = 273;  // in RegisterLinkParams, whose address 52374 gets

}  // namespace host_layout
