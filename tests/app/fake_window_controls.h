// A WindowControls that records what it is asked, for the host-command and menu tests.
#pragma once

#include <string>
#include <vector>

#include "player/window_overlay.h"

namespace vexel::testing {

// Every setter stores into a public field and every getter returns it, so a test can set state
// before a call and read it afterwards. requestQuit, repaintAll and presentNow only count calls,
// and showMessage appends to messages in call order.
class FakeWindowControls final : public WindowControls {
public:
    // The default client area is 800 by 600 pixels.
    WindowPixelRect area{0, 0, 800, 600};
    bool fullScreen = false;
    WindowQuality currentQuality = WindowQuality::High;
    StageScaleMode mode = StageScaleMode::ShowAll;
    // No zoom rectangle is set at the start.
    Rect zoom = Rect::empty();
    bool trap = false;
    bool menu = true;
    int quitRequests = 0;
    int repaints = 0;
    int presents = 0;
    std::string title;
    struct Message {
        MessageKind kind;
        std::string title;
        std::string text;
    };
    std::vector<Message> messages;
    // windowToStage maps pixel (x, y) to (x * 20 + offset, y * 20 + offset) twips.
    int32_t stageOffsetTwips = 0;
    // When false, windowToStage still writes both twips values but reports that the point is not
    // on the stage.
    bool mapsToStage = true;

    WindowPixelRect clientArea() const override { return area; }
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool value) override { fullScreen = value; }
    WindowQuality quality() const override { return currentQuality; }
    void setQuality(WindowQuality value) override { currentQuality = value; }
    StageScaleMode scaleMode() const override { return mode; }
    void setScaleMode(StageScaleMode value) override { mode = value; }
    Rect zoomRectangle() const override { return zoom; }
    void setZoomRectangle(const Rect& rectangle) override { zoom = rectangle; }
    bool windowToStage(int32_t x, int32_t y, int32_t& twipsX, int32_t& twipsY) const override {
        twipsX = x * 20 + stageOffsetTwips;
        twipsY = y * 20 + stageOffsetTwips;
        return mapsToStage;
    }
    bool trapAllKeys() const override { return trap; }
    void setTrapAllKeys(bool value) override { trap = value; }
    bool showMenu() const override { return menu; }
    void setShowMenu(bool value) override { menu = value; }
    void requestQuit() override { ++quitRequests; }
    void showMessage(MessageKind kind, const std::string& caption, const std::string& text) override {
        messages.push_back(Message{kind, caption, text});
    }
    void setTitle(const std::string& value) override { title = value; }
    void repaintAll() override { ++repaints; }
    void presentNow() override { ++presents; }
};

} // namespace vexel::testing
