// Helpers for the display tests: a builder for small movies (shapes, sprites, placements,
// removals) on top of MovieWriter, hooks that record every call, and a stage that loads a movie
// into a display list with its main timeline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/color_transform.h"
#include "base/matrix.h"
#include "display/display_list.h"
#include "display/display_list_dump.h"
#include "display/frame_scheduler.h"
#include "display/timeline.h"
#include "display/timeline_hooks.h"
#include "movie/movie.h"
#include "movie/movie_writer.h"
#include "player/host.h"
#include "movie/tag_table.h"

namespace vexel::test {

// A placement of code 26 or 70, with the fields set that are given.
struct Place {
    // Depth is always written and defaults to 1.
    uint16_t depth = 1;
    int32_t id = -1; // -1: no character
    bool modify = false;
    const Matrix* matrix = nullptr;
    const ColorTransform* colorTransform = nullptr;
    // -1 leaves ratio out of the tag; clipDepth uses the same rule, and a null name is left out
    // too.
    int32_t ratio = -1;
    const char* name = nullptr;
    int32_t clipDepth = -1;
    std::vector<uint8_t> clipActions; // the whole block, written when not empty
};

// All tags go in order into one MovieWriter. A sprite's body writes into the same writer, between
// the sprite header and its end tag.
class MovieBuilder {
public:
    // The rate is 8.8 fixed point: 12 << 8 is 12 fps.
    explicit MovieBuilder(uint8_t version = 10, uint16_t frameCount = 1, uint16_t rate = 12 << 8) {
        MovieHeader header;
        header.version = version;
        header.frameCount = frameCount;
        header.frameRate = rate;
        m_writer.beginMovie(header);
    }

    MovieWriter& writer() { return m_writer; }

    MovieBuilder& shape(uint16_t id) {
        m_writer.beginTag(tag::DefineShape);
        m_writer.writeU16(id);
        // Every shape gets the same bounds from the edges 0, 200, 0, 200.
        m_writer.writeRect(Rect::fromEdges(0, 200, 0, 200));
        m_writer.writeU8(0); // no fill or line styles, no records
        m_writer.writeU8(0);
        m_writer.writeU8(0);
        m_writer.endTag();
        return *this;
    }
    // A sprite whose body is written by `body` (the end tag is added).
    MovieBuilder& sprite(uint16_t id, uint16_t frames, const std::function<void(MovieBuilder&)>& body) {
        m_writer.beginTag(tag::DefineSprite, TagHeaderForm::Long);
        m_writer.writeU16(id);
        m_writer.writeU16(frames);
        // The body's tags land inside this sprite, and a sprite() call inside a body nests once
        // more.
        body(*this);
        // This End closes the sprite's own tag list; endTag then closes the DefineSprite tag.
        m_writer.writeTag(tag::End, {});
        m_writer.endTag();
        return *this;
    }
    MovieBuilder& place(const Place& p, uint16_t code = 26) {
        m_writer.beginTag(code, TagHeaderForm::Long);
        // One bit per field: 0x01 modify, 0x02 character, 0x04 matrix, 0x08 colour transform, 0x10
        // ratio, 0x20 name, 0x40 clip depth, 0x80 clip actions.
        uint32_t flags = 0;
        flags |= p.modify ? 0x01 : 0;
        flags |= p.id >= 0 ? 0x02 : 0;
        flags |= p.matrix != nullptr ? 0x04 : 0;
        flags |= p.colorTransform != nullptr ? 0x08 : 0;
        flags |= p.ratio >= 0 ? 0x10 : 0;
        flags |= p.name != nullptr ? 0x20 : 0;
        flags |= p.clipDepth >= 0 ? 0x40 : 0;
        flags |= !p.clipActions.empty() ? 0x80 : 0;
        // Code 70 takes 16-bit flags; other codes take 8 bits, which holds every bit set above.
        if (code == 70) {
            m_writer.writeU16(static_cast<uint16_t>(flags));
        } else {
            m_writer.writeU8(static_cast<uint8_t>(flags));
        }
        // Fields follow in flag order, each only when its bit is set, so the flags byte and the
        // body always agree.
        m_writer.writeU16(p.depth);
        if (p.id >= 0) {
            m_writer.writeU16(static_cast<uint16_t>(p.id));
        }
        if (p.matrix != nullptr) {
            m_writer.writeMatrix(*p.matrix);
        }
        if (p.colorTransform != nullptr) {
            // The colour transform is always written in the form with alpha.
            m_writer.writeColorTransform(*p.colorTransform, ColorTransformVariant::WithAlpha);
        }
        if (p.ratio >= 0) {
            m_writer.writeU16(static_cast<uint16_t>(p.ratio));
        }
        if (p.name != nullptr) {
            m_writer.writeString(p.name);
        }
        if (p.clipDepth >= 0) {
            m_writer.writeU16(static_cast<uint16_t>(p.clipDepth));
        }
        // An empty block writes no bytes, which matches the clear 0x80 bit.
        m_writer.writeBytes(p.clipActions);
        m_writer.endTag();
        return *this;
    }
    // Create at depth with a translation.
    MovieBuilder& put(uint16_t depth, uint16_t id, int32_t x = 0, int32_t y = 0) {
        // Identity scale plus translation: put(2, 2, 100, 0) dumps as matrix (1,0,0,1,100,0).
        const Matrix m = Matrix::fromFixed(kFixed16One, 0, 0, kFixed16One, x, y);
        return place(Place{.depth = depth, .id = id, .matrix = &m});
    }
    // Move the instance at depth.
    MovieBuilder& move(uint16_t depth, int32_t x, int32_t y) {
        const Matrix m = Matrix::fromFixed(kFixed16One, 0, 0, kFixed16One, x, y);
        // No id is given, so the character at the depth stays and only its matrix changes.
        return place(Place{.depth = depth, .modify = true, .matrix = &m});
    }
    MovieBuilder& remove(uint16_t depth) {
        m_writer.beginTag(tag::RemoveObject2);
        m_writer.writeU16(depth);
        m_writer.endTag();
        return *this;
    }
    MovieBuilder& label(const char* name) {
        m_writer.beginTag(tag::FrameLabel);
        m_writer.writeString(name);
        m_writer.endTag();
        return *this;
    }
    MovieBuilder& frameActions(std::vector<uint8_t> actions) {
        m_writer.writeTag(tag::DoAction, actions);
        return *this;
    }
    // Writes the body bytes as given, which lets tests build short or malformed tags.
    MovieBuilder& tag(uint16_t code, std::vector<uint8_t> body) {
        m_writer.writeTag(code, body);
        return *this;
    }
    MovieBuilder& showFrame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            m_writer.writeTag(tag::ShowFrame, {});
        }
        return *this;
    }
    // Ends the top-level tag list and returns the finished bytes, so the builder is done after
    // this call.
    std::vector<uint8_t> finish() {
        m_writer.writeTag(tag::End, {});
        return m_writer.finishMovie();
    }

private:
    MovieWriter m_writer;
};

// Hooks that write every call down as one line.
class RecordingHooks : public TimelineHooks,
                       public PlayerStateHooks,
                       public ScriptHooks,
                       public SoundHooks,
                       public VideoHooks,
                       public InputHooks {
public:
    // Registers itself for every hook role it implements, so one object receives every call.
    RecordingHooks() {
        setState(this);
        setScripts(this);
        setSound(this);
        setVideo(this);
        setInput(this);
    }

    // One line per call, starting with the call kind, so callsStartingWith can pick one kind out.
    std::vector<std::string> calls;
    int fatalCount = 0;
    bool unloadHandlersPending = false;
    std::vector<std::string> handlerMethods; // names the script objects define

    void raiseFatalData(Movie& movie) override {
        ++fatalCount;
        // Counts the call, then keeps the base behaviour.
        PlayerStateHooks::raiseFatalData(movie);
    }
    void queueFrameActions(Timeline& timeline, std::span<const uint8_t> actions) override {
        calls.push_back("frameActions " + where(timeline) + " " + bytesText(actions));
    }
    void queueInitActions(Timeline&, uint16_t spriteId, std::span<const uint8_t> actions) override {
        calls.push_back("initActions " + std::to_string(spriteId) + " " + bytesText(actions));
    }
    void queueClipActions(Timeline& timeline, uint32_t event, std::span<const uint8_t> actions,
                          ActionQueue queue) override {
        // Event and queue print as raw numbers and the actions through bytesText, e.g.
        // "clipActions sprite10 event=4 queue=1 7.".
        calls.push_back("clipActions " + where(timeline) + " event=" + std::to_string(event) +
                        " queue=" + std::to_string(static_cast<int>(queue)) + " " + bytesText(actions));
    }
    bool hasEventHandler(Timeline&, std::string_view name) override {
        // A name counts as a handler only when it is in handlerMethods; an empty list answers
        // false for every name.
        for (const auto& known : handlerMethods) {
            if (known == name) {
                return true;
            }
        }
        return false;
    }
    void queueEventHandlerCall(Timeline& timeline, uint32_t, std::string_view name,
                               ActionQueue queue) override {
        calls.push_back("handler " + where(timeline) + " " + std::string(name) +
                        " queue=" + std::to_string(static_cast<int>(queue)));
    }
    void frameScriptsDue(Timeline& timeline) override { calls.push_back("frameScripts " + where(timeline)); }
    void startEventSound(Timeline& timeline, TagReader&) override {
        calls.push_back("sound " + where(timeline));
    }
    void videoFrame(Timeline&, CharacterEntry& stream, uint16_t frame, std::span<const uint8_t>) override {
        calls.push_back("video " + std::to_string(stream.id) + " " + std::to_string(frame));
    }

    // Calls that start with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& call : calls) {
            // rfind with position 0 can only match at the start, so this is a starts-with test.
            if (call.rfind(prefix, 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    static std::string where(Timeline& timeline) {
        if (timeline.isMainTimeline()) {
            return "main";
        }
        // Sprite timelines are named after their sprite character's id, e.g. "sprite10".
        return "sprite" + std::to_string(timeline.spriteCharacter()->id);
    }
    static std::string bytesText(std::span<const uint8_t> bytes) {
        std::string text;
        for (const uint8_t b : bytes) {
            // Each byte prints in decimal followed by a dot: {7} gives "7."; no bytes give "".
            text += std::to_string(b) + ".";
        }
        return text;
    }
};

class RecordingClient : public NullMovieClient {
public:
    int fatalCount = 0;
    // Counts fatal data reported to the movie client, separately from RecordingHooks::fatalCount.
    void raiseFatalDataFlag(Movie&) override { ++fatalCount; }
};

// A movie loaded into a display list with its main timeline at frame 0.
class Stage {
public:
    // Loads the whole file in one push, marks the load as succeeded, and builds the main timeline
    // over `displayList`. By default it seeks to frame 0, so frame 1 is on the list before any
    // test check.
    explicit Stage(const std::vector<uint8_t>& bytes, bool goToFirstFrame = true) {
        movie = std::make_unique<Movie>(client, MovieRole::Root, 0);
        movie->setExpectedLength(static_cast<int64_t>(bytes.size()));
        movie->pushData(bytes.data(), bytes.size());
        movie->endOfData();
        movie->finishLoad(LoadOutcome::Succeeded, 10);
        main = std::make_unique<Timeline>(*movie, displayList, 0);
        if (goToFirstFrame) {
            main->seekFrame(0, SeekMode::Jump);
        }
    }
    ~Stage() {
        // The main timeline is destroyed while the display list it was built on still holds its
        // contents.
        main.reset();
        displayList.clear();
    }

    // One due frame of the tick: every registered timeline advances.
    void advance(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            scheduler.runFrame();
            displayList.compactRegister();
        }
    }
    std::string dump() const {
        std::ostringstream out;
        dumpDisplayList(displayList, out);
        return out.str();
    }
    // Dereferenced without a check, so level 0 must already have a clip.
    Instance& levelClip() { return *displayList.levelClip(0); }

    RecordingClient client;
    RecordingHooks hooks;
    std::unique_ptr<Movie> movie;
    // Declared after `hooks`, so the hooks exist when the list is built on them.
    DisplayList displayList{hooks};
    TickHooks tickHooks;
    std::unique_ptr<Timeline> main;

private:
    struct NoClock : Clock {
        // Time never moves; frames run only through advance calling runFrame.
        double nowMilliseconds() const override { return 0; }
    } m_clock;

public:
    // Declared after m_clock, displayList and tickHooks, so members initialised in declaration
    // order are all built before the scheduler that refers to them.
    FrameScheduler scheduler{m_clock, displayList, tickHooks};
};

} // namespace vexel::test
