// The Host interface: everything the core player asks of the program that embeds it.
// The backends in src/platform/ (the SDL window, the headless driver of tests and vexel-render)
// implement it.
// The core never talks to a window system, a sound device or the wall clock except through here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/rect.h"
#include "gc/collector.h"

namespace vexel {

// A file opened for reading through the host: local movie files and the projector payload.
// Only regular files open, so a FIFO or a device can never stall a synchronous read.
class HostFile {
public:
    virtual ~HostFile() = default;
    // Size in bytes when the file was opened.
    virtual int64_t size() const = 0;
    // Moves the read position to an absolute offset; false when the offset is out of range.
    virtual bool seek(int64_t offset) = 0;
    // Reads up to buffer.size() bytes at the position: the count, 0 at the end, -1 on an error.
    virtual int64_t read(std::span<uint8_t> buffer) = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // The frame clock: the host calls Player::tick() periodically between these two calls.
    virtual void startFrameClock(double frameIntervalMilliseconds) = 0;
    virtual void stopFrameClock() = 0;

    // The root movie announces its stage size in pixels ("movie size").
    virtual void setMovieSize(int32_t widthPixels, int32_t heightPixels) = 0;

    // The player has something new to show; the host repaints when it can.
    virtual void requestRepaint() = 0;

    // A script ran too long: true continues it, false aborts it.
    virtual bool askContinueScript(const std::string& message) = 0;

    // The time source of this host.
    virtual const Clock& clock() const = 0;

    // The settings of the player's collected heap. A test or tool host may ask for a collection
    // at every allocation with heap checks, to shake out missing roots and barriers.
    virtual GcSettings collectorSettings() const { return {}; }

    // A host command from a movie or the player ("TKCommand:" taken off): the command name and
    // the argument text. True when handled; an unhandled command is dropped, never loaded as a
    // URL. A host without commands keeps this default.
    virtual bool hostCommand(std::string_view name, std::string_view argument) {
        (void)name;
        (void)argument;
        return false;
    }

    // Opens a regular file for reading; nullptr when it cannot be opened or is not a regular file.
    // A host without file access keeps this default.
    virtual std::unique_ptr<HostFile> openFile(const std::string& path) {
        (void)path;
        return nullptr;
    }

    // The mouse cursor over the stage: 1 the arrow, 2 the hand, 4 the text cursor; 0 and 3 are
    // cursors of the player's own. A host without a pointer keeps this default.
    virtual void setCursor(int32_t type) { (void)type; }

    // Whether the window has the keyboard focus, and whether the key with this Windows-numbered
    // virtual key is held down now (as far as the window has seen).
    virtual bool hasKeyboardFocus() const { return false; }
    virtual bool isKeyDown(int32_t virtualKey) const {
        (void)virtualKey;
        return false;
    }

    // The zoom rectangle of the view (stage twips): the part of the stage the window shows after
    // the user zoomed in, Rect::empty() when the whole stage shows. Panning a zoomed view with the
    // mouse sets it, already kept inside the movie's frame; setting it remaps and repaints the
    // stage before the next input arrives. A host without zoom keeps these defaults.
    virtual Rect zoomRectangle() const { return Rect::empty(); }
    virtual void setZoomRectangle(const Rect& rectangle) { (void)rectangle; }

    // The desktop clipboard's text (UTF-8); empty when it holds no text or there is none.
    virtual std::string clipboardText() const { return {}; }
    virtual void setClipboardText(const std::string& text) { (void)text; }
};

} // namespace vexel
