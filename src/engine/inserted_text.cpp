/*
 * Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é", two bytes, counts once.
 */
#include "engine/inserted_text.h"

namespace mirla {

std::size_t character_count(const std::string& utf8) {
    std::size_t count = 0;
    for (const char byte : utf8) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace mirla
