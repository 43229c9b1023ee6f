// The SHA-256 digest against published and independently computed values, across the
// lengths where the padding takes one block or two.
#include <gtest/gtest.h>

#include <string>

#include "sha256.h"

// Hashes each message in one call and compares the hexadecimal text with the expected digest.
// Padding adds at least 9 bytes, a marker and an 8-byte length, and fills up to a multiple of 64.
// So 55 bytes still fit one block (55 + 9 = 64) while 56 need two, and 119 fit two while 120 need
// three. The million-byte message fills 15625 blocks exactly, leaving the padding a block of its
// own.
TEST(Sha256, KnownDigests) {
    const std::pair<std::string, const char *> cases[] = {
        {std::string(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {std::string("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {std::string(119, 'x'), "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
        {std::string(120, 'x'), "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &[message, digest] : cases)
        EXPECT_EQ(sha256::hex(message), digest) << message.size() << " bytes";
}
