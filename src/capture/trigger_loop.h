#pragma once
// The capture trigger loop: each tick polls the pending snapshot, the
// clipboard and the hotkeys of the captures
// (capture/capture_triggers.h) in priority order, stores at most one
// snapshot and hands it to the output stage, which publishes it beside the
// loop. A tick runs when something may have happened: a press of an
// assigned key, another owner on the clipboard, a change of the settings
// file, a request from outside, a pending snapshot. Its timer fires only
// for the start-up delay, for the next snapshot of a held key or a flood
// of presses (one per tick interval), for a clipboard image that could not
// be stored, and as the 200 ms poll where the keyboard, the clipboard or
// the settings file cannot tell their changes.
#include "capture/capture_triggers.h"
#include "capture/interactive_overlay.h"
#include "platform/clipboard.h"
#include "platform/types.h"
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pictorum {

class SettingsStore;
class IKeyboardState;
class ITrayNotifier;
class ScreenGrabber;
class WindowList;
class IVideoDevice;
class JpegEncoder;
class SnapshotNamer;
class IOutputStage;
enum class BalloonIcon;

// What a requested trigger came to, for the one who asked.
struct RequestOutcome {
    enum class Kind { Stored, GrabFailed, StoreFailed };
    Kind kind = Kind::GrabFailed;
    QString file;   // Stored: the snapshot, handed to the output stage next
    QString reason; // otherwise: the text of the tray's balloon
};
using RequestReply = std::function<void(const RequestOutcome &)>;

struct TriggerLoopDeps {
    SettingsStore &settings;
    IKeyboardState &keyboard;
    IClipboard &clipboard;
    ITrayNotifier &tray;
    ScreenGrabber &grabber;
    WindowList &windows;
    IVideoDevice &video;
    JpegEncoder &encoder;
    SnapshotNamer &namer;
    IOutputStage &output;
};

class TriggerLoop : public QObject {
    Q_OBJECT
public:
    // How long after start() the first tick comes.
    static constexpr int kFirstTickMs = 5000;
    static constexpr int kTickIntervalMs = 200;
    // A clipboard image that could not be stored stays on the clipboard;
    // it is tried again after this long, not at every tick.
    static constexpr int kClipboardRetryMs = 5000;

    explicit TriggerLoop(TriggerLoopDeps deps);
    ~TriggerLoop() override;

    // Enables the loop: the first tick comes kFirstTickMs later.
    void start();
    // Disables the loop; a tick that works now enables it at its end.
    void stop();
    // Enabled: a tick comes whenever something may have happened, though
    // its timer sleeps meanwhile.
    bool running() const { return running_; }
    // No tick from now on: the timer stops and stays off.
    void shutDown();
    // One tick: it ends when the snapshot is stored and queued for
    // publishing. A call while a tick runs or while paused does nothing.
    void tmrScreenTimer();

    // A paused dialog: no tick and no key press runs until the matching
    // resume(), which restores the loop as it was (or as a tick that ended
    // meanwhile left it) and then looks at once at what changed meanwhile.
    // Pauses nest.
    void pause();
    void resume();
    bool paused() const { return pauseDepth_ > 0; }

    // The next tick publishes file; it comes at once, or when the loop may.
    void setPendingSnapshot(const QString &file);

    // What the clipboard holds now is the user's, not a snapshot: the watch
    // leaves it alone until something new is copied (Main/ClearClipboardOnLoad
    // at start).
    void ignoreClipboardAsItIs();

    void clearPendingSnapshot() { pendingSnapshot_.clear(); }
    const QString &pendingSnapshot() const { return pendingSnapshot_; }

    // Runs the trigger as soon as the rules for a key press allow: at once,
    // or at the next tick during the start-up delay, a paused dialog, or
    // when another snapshot came less than one tick interval ago. It keeps
    // its place in the priority order and waits while the tick has a
    // snapshot already; it is never lost. reply (may be empty) hears what
    // the capture that took the request came to; requests of one trigger
    // that wait together are served by one snapshot.
    void requestTrigger(RequestedTrigger trigger, RequestReply reply = {});

    // From the start of a tick until it has stored and queued its snapshot.
    bool working() const { return working_; }

    // Where the interactive capture shows the frozen desktop; without one
    // its trigger does nothing. The overlay must outlive the loop or be
    // taken back (nullptr) before it goes.
    void setInteractiveOverlay(IInteractiveOverlay *overlay) { overlay_ = overlay; }
    // From the interactive trigger until its overlay has ended: the loop
    // is paused, no other paused dialog opens, and the trigger again
    // does nothing.
    bool interactiveOpen() const { return interactiveOpen_; }

    // The timer of the ticks that do not come from an event: single-shot,
    // so a tick never finds it running and no second tick can start while
    // one works. Off while nothing can happen.
    QTimer &tmrScreen() { return tmrScreen_; }

signals:
    // The first tick begins its triggers: the start-up delay is over.
    void firstTick();

private:
    struct Alive {};
    // Ends the tick at once (a snapshot that cannot be made or stored).
    struct TickOver {
        RequestOutcome outcome;
    };
    // The replies of the requests one capture took; those it never
    // answers hear of a failure when it goes.
    class Answer {
    public:
        explicit Answer(std::vector<RequestReply> replies) : replies_(std::move(replies)) {}
        ~Answer();
        Answer(const Answer &) = delete;
        Answer &operator=(const Answer &) = delete;
        void send(const RequestOutcome &outcome);
        // The replies, to be answered later by another.
        std::vector<RequestReply> take() { return std::exchange(replies_, {}); }

    private:
        std::vector<RequestReply> replies_;
    };
    static constexpr std::size_t kRequestSlots = 16;
    static std::size_t slotOf(RequestedTrigger trigger);

    // The tick's file name, empty when nothing fired.
    QString runTriggers();
    // One capture: the file it stored, or why its grab was refused.
    RequestOutcome capture(const CaptureTrigger &trigger);
    // Those who asked for it hear when the overlay has ended.
    void openInteractive(const CaptureTrigger &trigger, std::vector<RequestReply> replies);
    void endInteractive(InteractiveEnd end, const Bitmap &picture);
    // The picture the user accepted in the overlay, as the snapshot of the tick.
    QString storeAccepted();
    bool due(int storedValue, const QString &tickFile);
    // Clears the request when this tick may take it; its replies go to answer.
    bool takeRequest(RequestedTrigger trigger, const QString &tickFile,
                     std::vector<RequestReply> &answer);
    QString store(const Bitmap &bitmap);
    void balloon(const char *titleKey, const QString &text, BalloonIcon icon);
    void balloon(const char *titleKey, const char *textKey);
    void publish(const QString &file);
    void finishTick();
    void watchAssignedKeys();
    // The assigned combinations are grabbed from the first tick on, so they
    // reach no other program; released while paused and at the end, and
    // grabbed anew when the assignment changes.
    void grabAssignedCombinations();
    void releaseCombinations();
    void forgetPressesWhilePaused();
    // Something happened that a tick may act on: runs one as the rules allow.
    void wake();
    void postWake();
    // A thread-safe hook that posts one wake() at a time.
    std::function<void()> wakeHook();
    // The same for the modifiers of the assigned keys: the screen gets ready.
    std::function<void()> readyHook();
    // When the timer must bring the next tick (ms), or -1: none needed.
    int nextTimedTickMs();

    TriggerLoopDeps deps_;
    QTimer tmrScreen_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    QString pendingSnapshot_;
    bool shuttingDown_ = false;
    bool working_ = false;
    bool firstTickDone_ = false;
    bool firstTickAnnounced_ = false;
    int pauseDepth_ = 0;
    // Enabled: ticks may run (start() to stop(), or a tick's end).
    bool running_ = false;
    bool resumeTimer_ = false;
    // A request came from outside: the capture path stays ready for more.
    bool requestSeen_ = false;
    std::unique_ptr<QSocketNotifier> settingsNotifier_;
    // A watched key went down while a tick worked: run one more at its end.
    bool wakeAfterTick_ = false;
    // One queued wake-up at a time, however fast the presses come.
    std::shared_ptr<std::atomic<bool>> wakeQueued_ = std::make_shared<std::atomic<bool>>(false);
    std::bitset<256> watchedKeys_;
    std::bitset<256> readyKeys_;
    std::shared_ptr<std::atomic<bool>> readyQueued_ = std::make_shared<std::atomic<bool>>(false);
    // The assignment the grabs were made for; none while released.
    std::optional<std::vector<int>> grabsFor_;
    // A combination another client held is asked for again after this
    // long, doubled each time it is still held (another copy of the
    // program that ends, a tool that lets go): seen soon, and a holder
    // that keeps it costs one wake-up a minute.
    static constexpr int kGrabRetryFirstMs = 1000;
    static constexpr int kGrabRetryLastMs = 64000;
    QTimer grabRetry_;
    int grabRetryMs_ = kGrabRetryFirstMs;
    std::bitset<kRequestSlots> requested_;
    std::array<std::vector<RequestReply>, kRequestSlots> replies_;
    IInteractiveOverlay *overlay_ = nullptr;
    bool interactiveOpen_ = false;
    // The requests the open overlay answers, also those that came while
    // it was open.
    std::vector<RequestReply> interactiveReplies_;
    // Accepted in the overlay, stored at the next tick.
    Bitmap accepted_;
    // When the last snapshot was stored: a press never makes snapshots
    // faster than one per tick interval.
    QElapsedTimer lastSnapshot_;
    QElapsedTimer clipboardFailed_;
    // The clipboard content taken (or found at start) last: the watch never
    // takes it again, and the clipboard stays as the user left it.
    std::optional<ClipboardStamp> clipboardSeen_;
    // The store failure shown last: the same one again stays quiet until a
    // snapshot is stored.
    QString storeErrorShown_;
};

} // namespace pictorum
