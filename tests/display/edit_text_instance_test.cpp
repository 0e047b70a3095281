// Edit-text instances: the field is made on first use from the character, kept while the
// instance shows that character, made again for another one; the drawer's content stamp
// follows the field and the caret's blink, and its build draws the text.
#include <gtest/gtest.h>

#include <vector>

#include "display/display_list.h"
#include "display/edit_text_drawer.h"
#include "display/edit_text_instance.h"
#include "display/display_test_support.h"
#include "movie/movie_writer.h"
#include "render/shape_edges.h"

// fontconfig keeps its configuration for the life of the process (device fonts are found
// through it); that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace vexel {
namespace {

using test::RecordingHooks;

std::vector<uint8_t> editTextBody(uint16_t id, const char* text) {
    MovieWriter w;
    w.writeU16(id);
    w.writeRect(Rect::fromEdges(0, 4000, 0, 800));
    w.writeU16(0x0080); // has text
    w.writeString("");
    w.writeString(text);
    return w.takeBytes();
}

CharacterEntry editTextEntry(uint16_t id, const std::vector<uint8_t>& body) {
    CharacterEntry entry;
    entry.id = id;
    entry.kind = CharacterKind::EditText;
    entry.tagCode = 37;
    entry.data = body;
    return entry;
}

TEST(EditTextInstance, FieldMadeOnFirstUseAndRemadeForAnotherCharacter) {
    RecordingHooks hooks;
    DisplayList displayList(hooks);
    const std::vector<uint8_t> firstBody = editTextBody(1, "first");
    const std::vector<uint8_t> secondBody = editTextBody(2, "second");
    CharacterEntry first = editTextEntry(1, firstBody);
    CharacterEntry second = editTextEntry(2, secondBody);
    CharacterEntry shape;
    shape.kind = CharacterKind::Shape;

    Instance instance(displayList, &first, 1);
    TextField* field = editTextFieldOf(instance);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "first");
    field->setText("edited");
    EXPECT_EQ(editTextFieldOf(instance), field);
    EXPECT_EQ(editTextFieldOf(instance)->text(), "edited");

    instance.setCharacter(&second);
    ASSERT_NE(editTextFieldOf(instance), nullptr);
    EXPECT_EQ(editTextFieldOf(instance)->text(), "second");

    Instance other(displayList, &shape, 2);
    EXPECT_EQ(editTextFieldOf(other), nullptr);
    instance.setCharacter(nullptr);
}

TEST(EditTextInstance, DrawerStampFollowsTheFieldAndTheBlink) {
    RecordingHooks hooks;
    DisplayList displayList(hooks);
    const std::vector<uint8_t> body = editTextBody(1, "text");
    CharacterEntry entry = editTextEntry(1, body);
    Instance instance(displayList, &entry, 1);
    double now = 0;
    EditTextDrawer drawer([&now] { return now; });

    const uint64_t initial = drawer.contentStamp(instance, entry);
    EXPECT_EQ(drawer.contentStamp(instance, entry), initial);
    TextField* field = editTextFieldOf(instance);
    field->setFocused(true, 0);
    const uint64_t focused = drawer.contentStamp(instance, entry);
    EXPECT_NE(focused, initial);
    now = 600; // the caret's hidden half
    EXPECT_NE(drawer.contentStamp(instance, entry), focused);
    now = 1100;
    EXPECT_EQ(drawer.contentStamp(instance, entry), focused);
    field->typeText("x", now);
    EXPECT_NE(drawer.contentStamp(instance, entry), focused);
    instance.setCharacter(nullptr);
}

TEST(EditTextInstance, DrawerBuildsTheFieldsEdges) {
    RecordingHooks hooks;
    DisplayList displayList(hooks);
    MovieWriter w;
    w.writeU16(1);
    w.writeRect(Rect::fromEdges(0, 4000, 0, 800));
    w.writeU16(0x0800); // a border, no text: drawn without any font
    w.writeString("");
    const std::vector<uint8_t> body = w.takeBytes();
    CharacterEntry entry = editTextEntry(1, body);
    Instance instance(displayList, &entry, 1);
    EditTextDrawer drawer;
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFloat(0.2, 0, 0, 0.2, 0, 0);
    ShapeEdges edges;
    EXPECT_TRUE(drawer.build(instance, entry, params, edges));
    EXPECT_FALSE(edges.edges().empty());
    EXPECT_EQ(edges.styleCount(), 2u); // background and border
    instance.setCharacter(nullptr);
}

} // namespace
} // namespace vexel
