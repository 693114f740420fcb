// Checks of the Vorbis setup header that libvorbis leaves to its decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vorbis/vorbisfile.h>

namespace ts::sonaril {

// False when a codebook of the setup packet has lengths that do not make a
// complete code tree. libvorbis accepts such a header, fails to set up its
// decoder at the first read, and on the next read or seek decodes with the
// half-cleared codebooks it left behind: a division by zero.
// A packet that ends early is left to libvorbis, which refuses it itself.
bool SetupCodebooksUsable(const uint8_t* packet, size_t size);

// Reads the setup header of every link the decoder found, through the
// descriptor without moving its file position, and checks its codebooks.
bool LinksUsable(int fd, const OggVorbis_File& vf);

}  // namespace ts::sonaril
