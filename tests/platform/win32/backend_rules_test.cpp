// The decisions of the Windows backend that need no desktop: which keys the hook missed, when the
// system dropped a hook, whose input UIPI drops, which addresses reach the shell, the clipboard's
// line ends, the program names of the paste table, the clipboard formats a kept copy can hold.
#include <gtest/gtest.h>

#include <set>

#include "platform/win32/clipboard_snapshot.h"
#include "platform/win32/clipboard_text.h"
#include "platform/win32/held_modifiers.h"
#include "platform/win32/hook_silence_watch.h"
#include "platform/win32/integrity_level.h"
#include "platform/win32/send_input_synthesiser.h"
#include "platform/win32/web_url.h"

namespace mirla::win32 {
namespace {

// Times below are written relative to the class's own limit, so changing it does not break the
// tests.
constexpr auto kQuiet = HeldModifiers::kQuietMs;

TEST(Win32HeldModifiers, ReleasesOnlyWhatTheSystemNoLongerHoldsOnceQuiet) {
    HeldModifiers held;
    held.note(KeyId::LeftCtrl, true, 1000);
    held.note(KeyId::LeftShift, true, 1010);
    held.note(KeyId::Character, true, 1020);  // no modifier: never reconciled
    // Plays the system's key state. The lambda reads it by reference, so clearing the set later
    // changes what is_down answers.
    std::set<KeyId> down = {KeyId::LeftShift};
    const auto is_down = [&](KeyId k) { return down.count(k) > 0; };

    EXPECT_TRUE(held.missed_releases(1000 + kQuiet - 1, is_down).empty()) << "Ctrl was heard too lately";
    // Both keys have been quiet long enough now, but Shift is still down for the system, so Ctrl
    // alone comes back.
    EXPECT_EQ(held.missed_releases(1010 + kQuiet, is_down), std::vector<KeyId>{KeyId::LeftCtrl});
    EXPECT_TRUE(held.missed_releases(5000, is_down).empty()) << "each missed release is given once";
    // Shift is still tracked; giving back Ctrl removed only Ctrl.
    EXPECT_TRUE(held.any());

    // The client's own release of Shift (before typing) makes it look up for a moment: not a miss.
    down.clear();
    // Restarts the quiet time without changing which keys count as held. Shift looks up from here
    // on, but is reported only once kQuiet has passed since 6000.
    held.heard(KeyId::LeftShift, 6000);
    EXPECT_TRUE(held.missed_releases(6000 + kQuiet - 1, is_down).empty());
    EXPECT_EQ(held.missed_releases(6000 + kQuiet, is_down), std::vector<KeyId>{KeyId::LeftShift});
    EXPECT_FALSE(held.any());
}

TEST(Win32HeldModifiers, AReportedReleaseOrALeftSessionLeavesNothingToReconcile) {
    HeldModifiers held;
    held.note(KeyId::RightCtrl, true, 0);
    held.note(KeyId::RightCtrl, true, 50);  // autorepeat: still one key
    // One release must undo both presses; counting them would leave the key held for good.
    held.note(KeyId::RightCtrl, false, 60);
    EXPECT_FALSE(held.any());
    held.note(KeyId::AltGr, true, 70);
    held.note(KeyId::LeftAlt, true, 80);
    EXPECT_EQ(held.release_all(), (std::vector<KeyId>{KeyId::AltGr, KeyId::LeftAlt}));
    // Long past the quiet time and with no key down, so a key left behind by release_all would
    // show up here.
    EXPECT_TRUE(held.missed_releases(10000, [](KeyId) { return false; }).empty());
}

TEST(Win32HookSilenceWatch, InputNoHookHeardCountsOnceAfterTheGrace) {
    constexpr auto grace = HookSilenceWatch::kGraceMs;
    // Times are 32-bit ticks that wrap to 0, so they cannot be compared by size alone. Input at
    // 0x10 is 0x110 (272) ticks after a hook last heard at 0xFFFFFF00, although the number is
    // smaller; it is therefore unheard.
    const struct {
        const char* why;
        std::uint32_t last_input, last_heard, now;
        bool missed;
    } cases[] = {
        {"heard after the input", 1000, 1005, 9000, false},
        {"heard at the input's tick", 1000, 1000, 9000, false},
        {"unheard, within the grace", 1000, 900, 1000 + grace - 1, false},
        {"unheard, past the grace", 1000, 900, 1000 + grace, true},
        {"unheard across the tick counter's wrap", 0x10, 0xFFFFFF00u, 0x10 + grace, true},
        {"heard across the wrap", 0xFFFFFFF0u, 0x20, 0x20 + grace, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh watch per case, because it remembers the input it has already answered for.
        HookSilenceWatch watch;
        EXPECT_EQ(watch.missed_input(c.last_input, c.last_heard, c.now), c.missed);
    }
    HookSilenceWatch watch;
    ASSERT_TRUE(watch.missed_input(1000, 900, 1000 + grace));
    EXPECT_FALSE(watch.missed_input(1000, 900, 1000 + 5 * grace)) << "the same input answered twice";
    // Input at 8000 is new, so it counts again, although last_heard has not moved.
    EXPECT_TRUE(watch.missed_input(8000, 900, 8000 + grace)) << "later unheard input";
}

TEST(Win32InputRights, HigherIntegrityDropsSyntheticInputUnlessTheSenderHasUiAccess) {
    // Windows numbers these levels in rising order: low, medium, high, system.
    const DWORD medium = SECURITY_MANDATORY_MEDIUM_RID, high = SECURITY_MANDATORY_HIGH_RID,
                system = SECURITY_MANDATORY_SYSTEM_RID, low = SECURITY_MANDATORY_LOW_RID;
    // Input passes to a target at the sender's level or below. Medium to high is blocked, unless
    // the sender has UI access. A target whose level is unknown counts as not blocked.
    const struct {
        InputRights sender;
        std::optional<DWORD> target;
        bool blocked;
    } cases[] = {
        {{medium, false}, medium, false},       {{medium, false}, low, false}, {{medium, false}, high, true},
        {{medium, false}, system, true},        {{high, false}, high, false},  {{medium, true}, high, false},
        {{medium, false}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.sender.integrity_level << " ui access "
                                          << c.sender.ui_access << " to " << c.target.value_or(0));
        EXPECT_EQ(input_is_blocked(c.sender, c.target), c.blocked);
    }
}

TEST(Win32WebUrl, OnlyHttpAndHttpsAddressesReachTheShell) {
    const std::pair<const char*, bool> cases[] = {
        {"https://mirla.example/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcb", true},
        {"http://127.0.0.1:8750/app#instellingen", true},
        {"HTTPS://Mirla.example/", true},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\cmd.exe", false},
        {"calc.exe", false},
        {"javascript:alert(1)", false},
        {"ms-settings:privacy", false},
        {"mirla-test-url:app?code=x", false},
        {"https:", false},
        {"https://", false},
        {"http:///etc", false},
        {"https://host/a b", false},
        {"https://host/\x01", false},
        {" https://host/", false},
        {"", false},
    };
    for (const auto& [url, web] : cases) EXPECT_EQ(is_web_url(url), web) << url;
}

TEST(Win32ClipboardText, LineFeedsBecomeCrLf) {
    // Only a line feed without a carriage return before it gains one, so "al\r\ngoed" is not
    // doubled. A carriage return on its own stays as it is.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"een\ntwee", L"een\r\ntwee"},
        {L"al\r\ngoed", L"al\r\ngoed"},
        {L"\n\nbegin en eind\n", L"\r\n\r\nbegin en eind\r\n"},
        {L"los\rteken", L"los\rteken"},
        {L"", L""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(with_crlf_line_ends(text), expected);
}

// A user's row may name the executable with or without ".exe", in any case; a program no row names
// pastes with Ctrl+V.
TEST(Win32PasteTable, UserRowsNameTheExecutableWithOrWithoutExe) {
    // The rows cover both spellings: "Code.exe" has to find "code", and "PUTTY.EXE" has to find
    // "putty.exe".
    const PasteTable rows = {{"code", PasteMethod::ctrl_shift_v},
                             {"putty.exe", PasteMethod::shift_insert},
                             {"notepad", PasteMethod::type}};
    const std::pair<const char*, PasteMethod> cases[] = {
        {"Code.exe", PasteMethod::ctrl_shift_v},
        {"PUTTY.EXE", PasteMethod::shift_insert},
        {"notepad.exe", PasteMethod::type},
        {"notepad", PasteMethod::type},
        {"winword.exe", PasteMethod::ctrl_v},
        {".exe", PasteMethod::ctrl_v},
        {"", PasteMethod::ctrl_v},
    };
    for (const auto& [executable, expected] : cases) {
        SCOPED_TRACE(executable);
        // The lookup goes through the names derived from the executable. ".exe" and the empty name
        // match no row and so end at Ctrl+V.
        EXPECT_EQ(paste_method_for(paste_table_names(executable), rows), expected);
    }
}

// Handles of GDI objects and the ranges the system does not manage cannot be copied as bytes.
TEST(Win32ClipboardSnapshot, KeepsOnlyFormatsHeldAsGlobalMemory) {
    // 0xC100 lies in the range from 0xC000 up that Windows gives to formats registered by name, so
    // those are kept too.
    for (UINT kept : {UINT{CF_UNICODETEXT}, UINT{CF_TEXT}, UINT{CF_DIB}, UINT{CF_DIBV5}, UINT{CF_HDROP},
                      UINT{CF_LOCALE}, UINT{0xC100}}) {
        EXPECT_TRUE(is_copyable_format(kept)) << kept;
    }
    // Zero is no format at all. Of the private and GDI object ranges both ends are tried, as a
    // limit that is off by one would show there.
    for (UINT left : {UINT{0}, UINT{CF_BITMAP}, UINT{CF_PALETTE}, UINT{CF_ENHMETAFILE}, UINT{CF_METAFILEPICT},
                      UINT{CF_OWNERDISPLAY}, UINT{CF_DSPBITMAP}, UINT{CF_PRIVATEFIRST}, UINT{0x2FF},
                      UINT{CF_GDIOBJFIRST}, UINT{CF_GDIOBJLAST}}) {
        EXPECT_FALSE(is_copyable_format(left)) << left;
    }
}

}  // namespace
}  // namespace mirla::win32
