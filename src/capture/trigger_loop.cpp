#include "capture/trigger_loop.h"

#include "core/texts.h"
#include "capture/grabbing.h"
#include "capture/hotkey.h"
#include "output/output_stage.h"
#include "output/snapshot_files.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/keytable.h"
#include "platform/tray.h"
#include "settings/settings_store.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace pictorum {

namespace {

bool isEmptyBitmap(const Bitmap &bitmap)
{
    return bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0;
}

// The system's reason closes the store error's message ("...: Permission
// denied"); the user sees that part.
QString reasonOf(const std::exception &error)
{
    const QString message = QString::fromLocal8Bit(error.what());
    const qsizetype colon = message.lastIndexOf(QLatin1String(": "));
    return colon < 0 ? message : message.mid(colon + 2);
}

} // namespace

TriggerLoop::TriggerLoop(TriggerLoopDeps deps) : deps_(std::move(deps))
{
    tmrScreen_.setObjectName(QStringLiteral("tmrScreen"));
    tmrScreen_.setSingleShot(true);
    tmrScreen_.setInterval(kFirstTickMs);
    connect(&tmrScreen_, &QTimer::timeout, this, &TriggerLoop::tmrScreenTimer);
    grabRetry_.setSingleShot(true);
    connect(&grabRetry_, &QTimer::timeout, this, [this] {
        if (!grabsFor_ || shuttingDown_ || pauseDepth_ > 0)
            return;
        grabsFor_.reset();
        try {
            grabAssignedCombinations();
        } catch (...) {
        }
    });

    // The events that may give a tick something to do wake it; nothing else does.
    deps_.clipboard.setChangeWatch(wakeHook());
    deps_.settings.setChangeListener(wakeHook());
    const int changes = deps_.settings.changeDescriptor();
    if (changes >= 0 && QCoreApplication::instance()) {
        settingsNotifier_ = std::make_unique<QSocketNotifier>(changes, QSocketNotifier::Read);
        connect(settingsNotifier_.get(), &QSocketNotifier::activated, this,
                [this] { deps_.settings.takeChanges(); });
    }
}

TriggerLoop::~TriggerLoop()
{
    // After this returns the keyboard no longer calls the hooks.
    deps_.keyboard.setPressWatch({}, {});
    deps_.keyboard.setReadyWatch({}, {});
    deps_.clipboard.setChangeWatch({});
    deps_.settings.setChangeListener({});
    if (watchedKeys_.any() || requestSeen_)
        deps_.grabber.screen().keepReady(false);
    releaseCombinations();
}

void TriggerLoop::ignoreClipboardAsItIs()
{
    clipboardSeen_ = deps_.clipboard.stamp();
}

void TriggerLoop::start()
{
    running_ = true;
    tmrScreen_.start();
}

void TriggerLoop::stop()
{
    running_ = false;
    tmrScreen_.stop();
}

void TriggerLoop::setPendingSnapshot(const QString &file)
{
    pendingSnapshot_ = file;
    postWake();
}

void TriggerLoop::shutDown()
{
    shuttingDown_ = true;
    tmrScreen_.stop();
    // The overlay never outlasts the program.
    if (interactiveOpen_ && overlay_)
        overlay_->dismiss();
    releaseCombinations();
}

void TriggerLoop::tmrScreenTimer()
{
    if (working_ || pauseDepth_ > 0)
        return;
    working_ = true;

    // Menu commands and repaints get their turn. The timer is single-shot
    // and already stopped here, and working_ turns away any nested call.
    QCoreApplication::processEvents();

    tmrScreen_.stop();
    tmrScreen_.setInterval(kTickIntervalMs);
    firstTickDone_ = true;

    if (shuttingDown_) {
        working_ = false;
        return;
    }

    // A failure anywhere (store, clipboard, device, queueing) skips the
    // rest of the tick; the tick still ends normally.
    try {
        deps_.tray.setAnimated(true);
        watchAssignedKeys();
        grabAssignedCombinations();
        const QString file = runTriggers();
        if (!file.isEmpty())
            publish(file);
    } catch (...) {
    }
    finishTick();
}

QString TriggerLoop::runTriggers()
{
    auto &settings = deps_.settings;

    if (!std::exchange(firstTickAnnounced_, true))
        emit firstTick();

    QString file = pendingSnapshot_;
    pendingSnapshot_.clear();
    if (file.isEmpty() && !accepted_.isNull())
        file = storeAccepted();

    const bool clipboardResting = clipboardFailed_.isValid() && clipboardFailed_.elapsed() < kClipboardRetryMs;
    std::vector<RequestReply> clipboardReplies;
    const bool clipboardAsked = takeRequest(kClipboardRequest, file, clipboardReplies);
    Answer clipboardAnswer(std::move(clipboardReplies));
    // A picture the user copied out of the overlay is for pasting, not for publishing.
    const bool clipboardWatched = settings.read(keys::MethodsClipBoard) && !clipboardResting
                                  && !deps_.clipboard.holdsOwnImage();
    if (clipboardAsked && !deps_.clipboard.hasImage()) {
        const QString text = TextConstant("TEXT_TI_EMPTYGRAB_TEXT");
        balloon("TEXT_TI_EMPTYGRAB_TITLE", text, BalloonIcon::Error);
        clipboardAnswer.send({RequestOutcome::Kind::GrabFailed, {}, text});
    } else if ((clipboardAsked || clipboardWatched) && file.isEmpty() && deps_.clipboard.hasImage()) {
        // Before the image is read: a copy that comes meanwhile is taken at
        // the next tick rather than lost.
        const ClipboardStamp stamp = deps_.clipboard.stamp();
        // The watch takes each content once; asked for, the image is taken
        // whatever it was.
        if (clipboardAsked || clipboardSeen_ != stamp) {
            balloon("TEXT_TI_CBSTART_TITLE", "TEXT_TI_CBSTART_TEXT");
            const Bitmap image = deps_.clipboard.image();
            try {
                file = store(image);
            } catch (const TickOver &over) {
                // Asking again at every tick would only repeat the error.
                clipboardFailed_.start();
                clipboardAnswer.send(over.outcome);
                throw;
            }
            clipboardFailed_.invalidate();
            // The image stays where the user put it, still to be pasted; its
            // stamp keeps the next tick from taking it again.
            clipboardSeen_ = stamp;
            clipboardAnswer.send({RequestOutcome::Kind::Stored, file, {}});
        }
    }

    for (const CaptureTrigger &trigger : captureTriggers()) {
        // Both are asked every tick: a latched press is used up either way.
        const bool pressed = due(settings.read(trigger.key), file);
        std::vector<RequestReply> replies;
        const bool asked = takeRequest(RequestedTrigger{trigger.capture}, file, replies);
        if (!pressed && !asked)
            continue;
        if (trigger.handOver) {
            openInteractive(trigger, std::move(replies));
            // The overlay is the tick's dialog: no later row fires in it.
            if (interactiveOpen_)
                break;
            continue;
        }
        Answer answer(std::move(replies));
        RequestOutcome outcome;
        try {
            outcome = capture(trigger);
        } catch (const TickOver &over) {
            answer.send(over.outcome);
            throw;
        }
        answer.send(outcome);
        file = outcome.file;
    }
    return file;
}

RequestOutcome TriggerLoop::capture(const CaptureTrigger &trigger)
{
    if (trigger.announceFirst)
        balloon(trigger.titleKey, trigger.textKey);
    try {
        const TriggerGrab grab =
            trigger.grab(GrabSources{deps_.settings, deps_.grabber, deps_.windows, deps_.video});
        const QString file = store(grab.bitmap);
        if (!trigger.announceFirst)
            balloon(trigger.titleKey, TextConstant(trigger.textKey) + grab.detail, BalloonIcon::Information);
        return {RequestOutcome::Kind::Stored, file, {}};
    } catch (const GrabRefused &refused) {
        balloon(refused.titleKey, refused.text, BalloonIcon::Error);
        return {RequestOutcome::Kind::GrabFailed, {}, refused.text};
    }
}

void TriggerLoop::openInteractive(const CaptureTrigger &trigger, std::vector<RequestReply> replies)
{
    Answer answer(std::move(replies));
    if (!overlay_) {
        answer.send({RequestOutcome::Kind::GrabFailed, {}, TextConstant("TEXT_TI_IACANCELLED_TEXT")});
        return;
    }
    TriggerGrab grab;
    try {
        grab = trigger.grab(GrabSources{deps_.settings, deps_.grabber, deps_.windows, deps_.video});
    } catch (const GrabRefused &refused) {
        balloon(refused.titleKey, refused.text, BalloonIcon::Error);
        answer.send({RequestOutcome::Kind::GrabFailed, {}, refused.text});
        return;
    }
    if (isEmptyBitmap(grab.bitmap)) {
        const QString text = TextConstant("TEXT_TI_EMPTYGRAB_TEXT");
        balloon("TEXT_TI_EMPTYGRAB_TITLE", text, BalloonIcon::Error);
        answer.send({RequestOutcome::Kind::GrabFailed, {}, text});
        return;
    }
    interactiveOpen_ = true;
    interactiveReplies_ = answer.take();
    // A user dialog like the others: no tick while it is open. The tick
    // that opens it ends at once; the answer comes through the event loop.
    pause();
    std::weak_ptr<Alive> alive = alive_;
    overlay_->open(FrozenDesktop{std::move(grab.bitmap), std::move(grab.frames)},
                   [this, alive](InteractiveEnd end, const Bitmap &picture) {
                       if (!alive.expired())
                           endInteractive(end, picture);
                   });
}

void TriggerLoop::endInteractive(InteractiveEnd end, const Bitmap &picture)
{
    if (!std::exchange(interactiveOpen_, false))
        return;
    const bool accepted = end == InteractiveEnd::Accepted && !isEmptyBitmap(picture);
    if (accepted) {
        // Its requests are answered when it is stored.
        accepted_ = picture;
    } else {
        Answer answer(std::exchange(interactiveReplies_, {}));
        const bool copied = end == InteractiveEnd::Copied && !isEmptyBitmap(picture);
        if (copied) {
            deps_.clipboard.setOwnImage(picture);
            balloon(captureTrigger(Capture::Interactive).titleKey, "TEXT_TI_IACOPIED_TEXT");
        }
        answer.send({RequestOutcome::Kind::GrabFailed, {},
                     TextConstant(copied ? "TEXT_TI_IACOPIED_TEXT" : "TEXT_TI_IACANCELLED_TEXT")});
    }
    resume();
    if (!accepted_.isNull())
        postWake();
}

QString TriggerLoop::storeAccepted()
{
    const Bitmap picture = std::exchange(accepted_, Bitmap());
    Answer answer(std::exchange(interactiveReplies_, {}));
    QString file;
    try {
        file = store(picture);
    } catch (const TickOver &over) {
        answer.send(over.outcome);
        throw;
    }
    const CaptureTrigger &trigger = captureTrigger(Capture::Interactive);
    balloon(trigger.titleKey, trigger.textKey);
    answer.send({RequestOutcome::Kind::Stored, file, {}});
    return file;
}

bool TriggerLoop::due(int storedValue, const QString &tickFile)
{
    return IsHotkeyDue(deps_.keyboard, storedValue, !tickFile.isEmpty());
}

bool TriggerLoop::takeRequest(RequestedTrigger trigger, const QString &tickFile,
                              std::vector<RequestReply> &answer)
{
    const std::size_t slot = slotOf(trigger);
    if (!requested_.test(slot) || !tickFile.isEmpty())
        return false;
    requested_.reset(slot);
    answer = std::exchange(replies_[slot], {});
    return true;
}

std::size_t TriggerLoop::slotOf(RequestedTrigger trigger)
{
    static_assert(kRequestSlots > 6, "a slot for the clipboard and one per capture");
    return trigger.capture ? 1 + std::size_t(*trigger.capture) : 0;
}

void TriggerLoop::requestTrigger(RequestedTrigger trigger, RequestReply reply)
{
    // Asked for again while its overlay is open: nothing more opens; the
    // one who asked hears how the open one ends.
    if (interactiveOpen_ && trigger.capture == Capture::Interactive) {
        if (reply)
            interactiveReplies_.push_back(std::move(reply));
        return;
    }
    const std::size_t slot = slotOf(trigger);
    requested_.set(slot);
    if (reply)
        replies_[slot].push_back(std::move(reply));
    if (!std::exchange(requestSeen_, true) && watchedKeys_.none())
        deps_.grabber.screen().keepReady(true);
    // Never inside the caller's own handler: the tick lets events run.
    postWake();
}

TriggerLoop::Answer::~Answer()
{
    send({RequestOutcome::Kind::GrabFailed, {}, QStringLiteral("the capture ended by an unexpected error")});
}

void TriggerLoop::Answer::send(const RequestOutcome &outcome)
{
    for (RequestReply &reply : std::exchange(replies_, {})) {
        try {
            reply(outcome);
        } catch (...) {
            // One who asked cannot stop the tick.
        }
    }
}

QString TriggerLoop::store(const Bitmap &bitmap)
{
    // A window that vanished, no active window or no video frame: an empty
    // file would be published as if it were a picture.
    if (isEmptyBitmap(bitmap)) {
        const QString text = TextConstant("TEXT_TI_EMPTYGRAB_TEXT");
        balloon("TEXT_TI_EMPTYGRAB_TITLE", text, BalloonIcon::Error);
        throw TickOver{{RequestOutcome::Kind::GrabFailed, {}, text}};
    }
    try {
        const QString file = StoreSnapshot(deps_.encoder, deps_.namer, bitmap);
        lastSnapshot_.start();
        storeErrorShown_.clear();
        return file;
    } catch (const SnapshotWriteError &error) {
        const QString folder = deps_.settings.read(keys::MainTempFolder);
        const QString text = TextConstant("TEXT_TI_STOREERROR_TEXT") + QStringLiteral(" (") + folder
                             + QStringLiteral("): ") + reasonOf(error);
        // A folder that cannot be made or written says so once, not at
        // every retry.
        if (text != std::exchange(storeErrorShown_, text))
            balloon("TEXT_TI_STOREERROR_TITLE", text, BalloonIcon::Error);
        throw TickOver{{RequestOutcome::Kind::StoreFailed, {}, text}};
    }
}

void TriggerLoop::balloon(const char *titleKey, const QString &text, BalloonIcon icon)
{
    deps_.tray.showBalloon(TextConstant(titleKey), text, icon);
}

void TriggerLoop::balloon(const char *titleKey, const char *textKey)
{
    balloon(titleKey, TextConstant(textKey), BalloonIcon::Information);
}

void TriggerLoop::publish(const QString &file)
{
    // The stage queues the file and publishes it beside the loop; the next
    // snapshot never waits for the uploads of this one.
    deps_.output.publish(file, deps_.namer.counter(), {});
}

void TriggerLoop::finishTick()
{
    try {
        deps_.tray.setAnimated(false);
    } catch (...) {
    }
    working_ = false;
    if (pauseDepth_ > 0) {
        // A dialog opened inside this tick: its end restarts the loop.
        resumeTimer_ = true;
        return;
    }
    running_ = true;
    int next = -1;
    try {
        next = nextTimedTickMs();
    } catch (...) {
        next = kTickIntervalMs;  // a failing read: poll as if nothing could tell
    }
    if (next >= 0)
        tmrScreen_.start(next);
    else
        tmrScreen_.stop();
    // A request this tick could not take (it had a snapshot) comes next.
    if (std::exchange(wakeAfterTick_, false) || requested_.any())
        postWake();
}

int TriggerLoop::nextTimedTickMs()
{
    const IKeyboardState &keyboard = deps_.keyboard;
    const bool clipboardOn = deps_.settings.read(keys::MethodsClipBoard);
    // What cannot tell its changes is polled, as is a held key: it makes
    // one snapshot per tick while it stays down.
    if (watchedKeys_.any() && !keyboard.watchesPresses())
        return kTickIntervalMs;
    if (clipboardOn && !deps_.clipboard.watchesChanges())
        return kTickIntervalMs;
    if (!deps_.settings.watchesChanges())
        return kTickIntervalMs;
    for (std::size_t key = 1; key < watchedKeys_.size(); ++key)
        if (watchedKeys_.test(key) && deps_.keyboard.isKeyDown(int(key)))
            return kTickIntervalMs;
    // The image that could not be stored is tried again, not before.
    if (clipboardOn && clipboardFailed_.isValid())
        return int(std::clamp<qint64>(kClipboardRetryMs - clipboardFailed_.elapsed(), 0, kClipboardRetryMs));
    return -1;
}

void TriggerLoop::pause()
{
    if (pauseDepth_++ > 0)
        return;
    resumeTimer_ = running_;
    tmrScreen_.stop();
    // The dialog's fields (a hot-key field above all) get the keys.
    releaseCombinations();
}

void TriggerLoop::resume()
{
    if (pauseDepth_ == 0 || --pauseDepth_ > 0)
        return;
    wakeAfterTick_ = false;
    forgetPressesWhilePaused();
    if (firstTickDone_ && !shuttingDown_)
        grabAssignedCombinations();
    if (!std::exchange(resumeTimer_, false) || shuttingDown_)
        return;
    running_ = true;
    // Before the first tick the start-up delay begins again; after it, a
    // tick looks at once at what the dialog changed.
    if (!firstTickDone_)
        tmrScreen_.start();
    else
        postWake();
}

void TriggerLoop::forgetPressesWhilePaused()
{
    // What was typed into the dialog (a hot-key field, a password) is no
    // capture: clear the latches of the assigned keys.
    for (const CaptureTrigger &trigger : captureTriggers()) {
        const int key = splitShortcut(deps_.settings.read(trigger.key) & 0xFFFF).virtualKey;
        if (key > 0)
            deps_.keyboard.queryKeyPresses(key);
    }
}

void TriggerLoop::grabAssignedCombinations()
{
    std::vector<int> assigned;
    for (const CaptureTrigger &trigger : captureTriggers())
        if (const int value = deps_.settings.read(trigger.key) & 0xFFFF; splitShortcut(value).virtualKey > 0)
            assigned.push_back(value);
    if (grabsFor_ && *grabsFor_ == assigned)
        return;
    grabsFor_ = assigned;
    const std::vector<int> grabbed = deps_.keyboard.grabCombinations(assigned);
    if (grabbed.size() < assigned.size() && deps_.keyboard.grabsCombinations()) {
        grabRetry_.start(grabRetryMs_);
        grabRetryMs_ = std::min(grabRetryMs_ * 2, kGrabRetryLastMs);
    } else {
        grabRetry_.stop();
        grabRetryMs_ = kGrabRetryFirstMs;
    }
}

void TriggerLoop::releaseCombinations()
{
    grabRetry_.stop();
    grabRetryMs_ = kGrabRetryFirstMs;
    if (!grabsFor_)
        return;
    grabsFor_.reset();
    deps_.keyboard.grabCombinations({});
}

void TriggerLoop::watchAssignedKeys()
{
    std::bitset<256> keys;
    std::bitset<256> modifiers;
    for (const CaptureTrigger &trigger : captureTriggers()) {
        const ShortcutParts parts = splitShortcut(deps_.settings.read(trigger.key) & 0xFFFF);
        if (parts.virtualKey <= 0 || parts.virtualKey >= 256)
            continue;
        keys.set(std::size_t(parts.virtualKey));
        modifiers.set(vk::Shift, modifiers.test(vk::Shift) || parts.shift);
        modifiers.set(vk::Control, modifiers.test(vk::Control) || parts.ctrl);
        modifiers.set(vk::Menu, modifiers.test(vk::Menu) || parts.alt);
    }
    if (modifiers != readyKeys_) {
        readyKeys_ = modifiers;
        // A modifier goes down before the key: the screen checks then that
        // its grab is still ready (the screen may have changed size).
        deps_.keyboard.setReadyWatch(modifiers, modifiers.any() ? readyHook() : std::function<void()>());
    }
    if (keys == watchedKeys_)
        return;
    // The capture path stays ready while a press can come.
    if (keys.any() != watchedKeys_.any() && !requestSeen_)
        deps_.grabber.screen().keepReady(keys.any());
    watchedKeys_ = keys;
    if (keys.none()) {
        deps_.keyboard.setPressWatch({}, {});
        return;
    }
    // The destructor ends the watch before the loop goes.
    deps_.keyboard.setPressWatch(keys, wakeHook());
}

std::function<void()> TriggerLoop::wakeHook()
{
    // Runs on any thread: only a queued call to this one.
    QObject *context = this;
    std::weak_ptr<Alive> alive = alive_;
    std::shared_ptr<std::atomic<bool>> queued = wakeQueued_;
    return [this, context, alive, queued] {
        if (queued->exchange(true))
            return;
        QMetaObject::invokeMethod(context, [this, alive, queued] {
            queued->store(false);
            if (!alive.expired())
                wake();
        }, Qt::QueuedConnection);
    };
}

std::function<void()> TriggerLoop::readyHook()
{
    QObject *context = this;
    std::weak_ptr<Alive> alive = alive_;
    std::shared_ptr<std::atomic<bool>> queued = readyQueued_;
    return [this, context, alive, queued] {
        if (queued->exchange(true))
            return;
        QMetaObject::invokeMethod(context, [this, alive, queued] {
            queued->store(false);
            if (!alive.expired() && !shuttingDown_ && watchedKeys_.any())
                deps_.grabber.screen().keepReady(true);
        }, Qt::QueuedConnection);
    };
}

void TriggerLoop::postWake()
{
    // Shares the hooks' one queued wake-up: what came meanwhile is seen by
    // that tick, and a second wake-up would only arm the rate limit's timer.
    wakeHook()();
}

void TriggerLoop::wake()
{
    // Before the first tick (the start-up delay), during a paused dialog
    // and at shutdown the press waits in the latch like any other.
    if (shuttingDown_ || !firstTickDone_ || pauseDepth_ > 0)
        return;
    if (working_) {
        wakeAfterTick_ = true;
        return;
    }
    if (!running_)
        return;
    const qint64 since = lastSnapshot_.isValid() ? lastSnapshot_.elapsed() : qint64(kTickIntervalMs);
    if (since < kTickIntervalMs) {
        // A flood of presses gives one snapshot per tick interval at most.
        tmrScreen_.start(int(kTickIntervalMs - since));
        return;
    }
    tmrScreen_.stop();
    tmrScreenTimer();
}

} // namespace pictorum
