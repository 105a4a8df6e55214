#pragma once
// The platform without a desktop: no screen to grab, no keys pressed, a
// clipboard in memory. Lets the logic run and be tested without a display.
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include <mutex>

namespace pictorum {

class NullScreen final : public IScreen {
public:
    WindowId desktopWindow() const override { return 1; }
    WindowId activeWindow() const override { return 0; }
    Bitmap grabPrimaryScreen() override { return {}; }
    Bitmap grabWindowWithFrame(WindowId) override { return {}; }
    std::optional<CursorImage> cursor() override { return std::nullopt; }
    std::vector<TopLevelWindow> topLevelWindows() override { return {}; }
};

class NullKeyboard final : public IKeyboardState {
public:
    bool queryAsyncKeyState(int) override { return false; }
    bool isKeyDown(int) override { return false; }
};

// Text and images handed to it are what it gives back.
class MemoryClipboard final : public IClipboard {
public:
    bool hasImage() override;
    Bitmap image() override;
    void clear() override;
    void setText(const QString &text) override;
    QString text() override;
    void setOwnImage(const Bitmap &image) override;
    bool holdsOwnImage() override;
    ClipboardStamp stamp() override;
    // Another program's image.
    void setImage(const Bitmap &image);

private:
    std::mutex mutex_;
    std::uint64_t changes_ = 0;
    Bitmap image_;
    QString text_;
    bool own_ = false;
};

} // namespace pictorum
