// Fuzz target for the HTML dialect of text fields and the field's editing model.
//
// Input: byte 0 = options (bits 0-2: content version 5 + value, bit 3: condense white, bit 4:
// word wrap, bit 5: password, bit 6: the rest is a key script, bit 7: multi-line), byte 1 =
// field width in 20-twip steps, then the markup (or key script: every byte one key, text or
// click). Checks: reading never fails; from version 6 on, the text read back from the written
// HTML is the text that was read, and writing is stable from the second round on; layout lines
// cover the text in order; editing keeps the caret and selection inside the text and the
// maximum length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_movie_stream.h"
#include "render/edit_text_definition.h"
#include "render/text_field.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 16 * 1024;
constexpr uint16_t kMaxChars = 64;

class NoteClipboard final : public TextClipboard {
public:
    std::string clipboardText() override { return text; }
    void setClipboardText(const std::string& value) override { text = value; }
    std::string text;
};

EditTextDefinition definitionFor(uint8_t options, uint8_t width) {
    EditTextDefinition definition;
    definition.bounds = Rect::fromEdges(0, (width + 1) * 20, 0, 2000);
    definition.flags = EditTextDefinition::kHtml;
    definition.flags |= (options & 0x10) != 0 ? EditTextDefinition::kWordWrap : 0;
    definition.flags |= (options & 0x20) != 0 ? EditTextDefinition::kPassword : 0;
    definition.flags |= (options & 0x80) != 0 ? EditTextDefinition::kMultiline : 0;
    return definition;
}

void checkLayout(TextField& field) {
    const TextLayout& layout = field.layout();
    size_t next = 0;
    for (const TextLine& line : layout.lines()) {
        if (line.start != next || line.end < line.start || line.next < line.end || line.next > field.content().size()) {
            __builtin_trap();
        }
        next = line.next;
    }
    if (next != field.content().size()) {
        __builtin_trap();
    }
}

void runKeys(TextField& field, std::string_view script) {
    NoteClipboard clipboard;
    field.setFocused(true, 0);
    double now = 0;
    for (unsigned char byte : script) {
        now += 16;
        if (byte < 0x40) {
            field.handleKey(static_cast<TextKey>(byte % (static_cast<int>(TextKey::Paste) + 1)), byte >> 4 & 3, now,
                            &clipboard);
        } else if (byte < 0x80) {
            field.typeText(std::string(1, static_cast<char>(byte == 0x7F ? '\n' : byte)), now);
        } else {
            field.mouseDown((byte & 0x0F) * 150, (byte >> 4 & 7) * 250, byte & 0x10 ? text_modifier::kShift : 0, now);
        }
        const size_t size = field.content().size();
        if (field.caret() > size || field.anchor() > size || size > kMaxChars) {
            __builtin_trap();
        }
        field.caretVisible(now);
    }
    checkLayout(field);
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    auto seed = [](uint8_t options, uint8_t width, std::string_view text) {
        std::vector<uint8_t> input{options, width};
        input.insert(input.end(), text.begin(), text.end());
        return input;
    };
    return {
        seed(0x15, 100, "<p align='center'><font face='Arial' size='+2' color='#ff0000'>Hi <b>there</b></font></p>"),
        seed(0x15, 20, "<textformat leftmargin='4' tabstops='10,20'><li>one<tab>two</li></textformat><br>x<sbr>y"),
        seed(0x1D, 60, "  <a href='u?a=1&amp;b' target='_t'>l&lt;&#x41;&#65;&nbsp;</a> <img src='a.png' width='3'>"),
        seed(0x05, 80, "<b><i><u>deep</b> <blink>x</blink> <p <font color='#12'>&bogus; <!-- c --> <?x?>"),
        seed(0x00, 80, "old \xE9 text"),
        seed(0xD5, 30, "hello\x01\x02\x03world\x20\x21\x0C\x0D\x08\x09\x83\x95\x7F"),
    };
}

void fuzzHtmlText(const uint8_t* data, size_t size) {
    if (size < 2 || size > kMaxInput) {
        return;
    }
    const uint8_t options = data[0];
    const uint8_t version = static_cast<uint8_t>(5 + (options & 7));
    const EditTextDefinition definition = definitionFor(options, data[1]);
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    TextField field(definition, version, editTextDefaults(definition, version, nullptr));
    field.setCondenseWhite((options & 0x08) != 0);
    if ((options & 0x40) != 0) {
        field.setMaxChars(kMaxChars);
        runKeys(field, rest);
        return;
    }
    field.setHtmlText(rest);
    checkLayout(field);
    const std::string written = field.htmlText();
    if (version < 6) {
        return;
    }
    TextField again(definition, version, editTextDefaults(definition, version, nullptr));
    again.setHtmlText(written);
    if (again.content().text() != field.content().text()) {
        __builtin_trap();
    }
    const std::string second = again.htmlText();
    TextField third(definition, version, editTextDefaults(definition, version, nullptr));
    third.setHtmlText(second);
    if (third.htmlText() != second) {
        __builtin_trap();
    }
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzHtmlText(data, size);
    return 0;
}
