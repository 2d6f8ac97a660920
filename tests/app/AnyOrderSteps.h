#pragma once
// The steps of the calls-file driver (NothingLostCallsFileAnyOrderTest), drawn from a seed: the
// user's commands and another program's changes of the calls file, some of them made while a save
// of the calls waits, and how they read in a failure's report. The same seed always draws the
// same steps (std::mt19937 is the same everywhere; no library distribution is used).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace anyorder {

enum class Move {
    DeleteCall, // Tab, Delete in the sound window
    Cut, // a tenth of the recording selected, Ctrl+X
    Paste, // Ctrl+V at an insert mark
    SaveCalls, // Analysis ▸ Save Calls
    SaveAs, // File ▸ Save As…, a new name typed
    CtrlS,
    CtrlF,
    Close, // Ctrl+W
    Quit, // Ctrl+Q, the last step
    CallsWindow, // the calls window on the same file: a call deleted, Ctrl+S, closed
    TheirRename, // another program renames its file over the calls file
    TheirInPlace, // … rewrites it in place
    TheirPieces, // … writes it in two pieces, the window seeing the first
    TheirDelete, // … deletes it
    HeldSaveCalls, // Save Calls held before it compares the file, `during` made meanwhile
    SaveAsWhileSettling, // Save Calls waiting for a file just written, Save As meanwhile
    LoadCalls, // Analysis ▸ Load Calls
    Revert, // File ▸ Revert to Saved
    SaveAsOntoCalls, // another program writes a calls file, then Save As onto its recording's name
};

// How the steps are drawn from a seed. The seeds CI kept from before Load Calls, Revert, a quit
// while a save is held and Save As onto a calls file were drawn replay the first draw.
enum class Draw { First, Current };

struct Step {
    Move move = Move::DeleteCall;
    // Where: the sample a cut or paste starts at (taken modulo the recording's length); for
    // another program's write, which of the five calls it leaves out (a bit each).
    int where = 0;
    std::vector<Step> during;
};

inline QString describe(const Step& step)
{
    QString text;
    switch (step.move) {
    case Move::DeleteCall:
        text = QStringLiteral("Tab, Delete");
        break;
    case Move::Cut:
        text = QStringLiteral("cut a tenth at %1").arg(step.where);
        break;
    case Move::Paste:
        text = QStringLiteral("paste at %1").arg(step.where);
        break;
    case Move::SaveCalls:
        text = QStringLiteral("Save Calls");
        break;
    case Move::SaveAs:
        text = QStringLiteral("Save As");
        break;
    case Move::CtrlS:
        text = QStringLiteral("Ctrl+S");
        break;
    case Move::CtrlF:
        text = QStringLiteral("Ctrl+F");
        break;
    case Move::Close:
        text = QStringLiteral("Ctrl+W");
        break;
    case Move::Quit:
        text = QStringLiteral("Ctrl+Q");
        break;
    case Move::CallsWindow:
        text = QStringLiteral("the calls window: Delete, Ctrl+S, close");
        break;
    case Move::TheirRename:
        text
            = QStringLiteral("they rename their file over it (calls left out: %1)").arg(step.where);
        break;
    case Move::TheirInPlace:
        text = QStringLiteral("they rewrite it in place (calls left out: %1)").arg(step.where);
        break;
    case Move::TheirPieces:
        text = QStringLiteral("they write it in pieces (calls left out: %1)").arg(step.where);
        break;
    case Move::TheirDelete:
        text = QStringLiteral("they delete it");
        break;
    case Move::HeldSaveCalls:
        text = QStringLiteral("Save Calls held");
        break;
    case Move::SaveAsWhileSettling:
        text = QStringLiteral("their write settling (calls left out: %1), Save Calls, Save As")
                   .arg(step.where);
        break;
    case Move::LoadCalls:
        text = QStringLiteral("Load Calls");
        break;
    case Move::Revert:
        text = QStringLiteral("Revert");
        break;
    case Move::SaveAsOntoCalls:
        text = QStringLiteral("they write a calls file (calls left out: %1), Save As onto its name")
                   .arg(step.where);
        break;
    }
    if (!step.during.empty()) {
        QStringList inner;
        for (const Step& s : step.during)
            inner << describe(s);
        text += QStringLiteral(" [during: %1]").arg(inner.join(QStringLiteral("; ")));
    }
    return text;
}

inline QString describe(const std::vector<Step>& steps)
{
    QStringList texts;
    for (const Step& s : steps)
        texts << describe(s);
    return texts.join(QStringLiteral(" | "));
}

// The steps of `seed`: 5 to 9 steps, the last of them a quit for a third of the seeds. A save held
// at its gate sees up to six moves meanwhile (up to three in the first draw); a quit among them
// ends the run.
inline std::vector<Step> drawSteps(uint32_t seed, Draw draw = Draw::Current)
{
    std::mt19937 rng(seed);
    const auto pick = [&rng](uint32_t n) { return int(rng() % n); };
    const auto where = [&](Move move) {
        switch (move) {
        case Move::TheirRename:
        case Move::TheirInPlace:
        case Move::TheirPieces:
        case Move::SaveAsWhileSettling:
        case Move::SaveAsOntoCalls:
            return pick(31); // never all five left out
        default:
            return pick(20000);
        }
    };
    // Top-level moves, each as often as it stands here.
    static const Move kFirstMoves[] = {Move::DeleteCall, Move::DeleteCall, Move::DeleteCall,
        Move::Cut, Move::Cut, Move::Paste, Move::SaveCalls, Move::SaveCalls, Move::SaveAs,
        Move::CtrlS, Move::CtrlF, Move::Close, Move::CallsWindow, Move::TheirRename,
        Move::TheirInPlace, Move::TheirPieces, Move::TheirDelete, Move::HeldSaveCalls,
        Move::HeldSaveCalls, Move::HeldSaveCalls, Move::HeldSaveCalls, Move::SaveAsWhileSettling};
    static const Move kMoves[] = {Move::DeleteCall, Move::DeleteCall, Move::DeleteCall, Move::Cut,
        Move::Cut, Move::Paste, Move::SaveCalls, Move::SaveCalls, Move::SaveAs,
        Move::SaveAsOntoCalls, Move::CtrlS, Move::CtrlF, Move::Close, Move::CallsWindow,
        Move::TheirRename, Move::TheirInPlace, Move::TheirPieces, Move::TheirDelete,
        Move::HeldSaveCalls, Move::HeldSaveCalls, Move::HeldSaveCalls, Move::HeldSaveCalls,
        Move::SaveAsWhileSettling, Move::LoadCalls, Move::LoadCalls, Move::Revert};
    // What happens while Save Calls is held.
    static const Move kFirstDuringHeld[]
        = {Move::Cut, Move::Cut, Move::DeleteCall, Move::SaveAs, Move::Close, Move::TheirRename,
            Move::TheirRename, Move::TheirInPlace, Move::TheirDelete, Move::Paste, Move::CtrlS};
    static const Move kDuringHeld[] = {Move::Cut, Move::Cut, Move::DeleteCall, Move::SaveAs,
        Move::Close, Move::TheirRename, Move::TheirRename, Move::TheirInPlace, Move::TheirDelete,
        Move::Paste, Move::CtrlS, Move::LoadCalls, Move::Revert, Move::SaveAsOntoCalls,
        Move::Quit};
    static const Move kFirstDuringSettling[] = {Move::Close, Move::DeleteCall, Move::Cut};
    static const Move kDuringSettling[]
        = {Move::Close, Move::DeleteCall, Move::Cut, Move::LoadCalls};
    const bool first = draw == Draw::First;
    const std::span<const Move> moves = first ? std::span<const Move>(kFirstMoves) : kMoves;
    const std::span<const Move> duringHeld
        = first ? std::span<const Move>(kFirstDuringHeld) : kDuringHeld;
    const std::span<const Move> duringSettling
        = first ? std::span<const Move>(kFirstDuringSettling) : kDuringSettling;
    std::vector<Step> steps;
    const int count = 5 + pick(5);
    bool quit = false;
    for (int i = 0; i < count && !quit; ++i) {
        Step step;
        step.move = moves[size_t(pick(uint32_t(moves.size())))];
        step.where = where(step.move);
        if (step.move == Move::HeldSaveCalls)
            for (int k = 1 + pick(first ? 3 : 6); k > 0 && !quit; --k) {
                const Move m = duringHeld[size_t(pick(uint32_t(duringHeld.size())))];
                step.during.push_back({m, where(m), {}});
                quit = m == Move::Quit;
            }
        if (step.move == Move::SaveAsWhileSettling)
            for (int k = pick(2); k > 0; --k) {
                const Move m = duringSettling[size_t(pick(uint32_t(duringSettling.size())))];
                step.during.push_back({m, where(m), {}});
            }
        steps.push_back(std::move(step));
    }
    if (!quit && pick(3) == 0)
        steps.push_back({Move::Quit, 0, {}});
    return steps;
}

// A seed and the draw it is played with.
struct Seed {
    uint32_t seed = 0;
    Draw draw = Draw::Current;
};

// The seeds CI plays. In the first draw, orders that once went wrong: a close during a Save Calls
// that meets another program's file waited forever behind its sheet (39, 41); a Replace wrote calls
// moved by an unsaved cut beside the uncut recording (6, 25, 29); a Save As while Save Calls waited
// for a file just written left the calls unwritten (18) and the close after it waiting (53); a
// close whose comparison waited while a cut went through saved the moved calls beside the uncut
// recording (100); a close during the calls written with a saved sound waited for ever behind its
// sheet (157); a second Save As while the first one's sound was written took over its job and left
// its wait without an end (330); a close's Save of the calls waited for a look at their settling
// file that a newer change of theirs had stopped (353); a close whose Save of the calls waits at a
// gate while the held Save Calls never started (489); a calls file kept over a save that cut the
// recording was read as if it described the recording as saved (288); a file dialog under a notice
// shown and answered during Save As (480); a paste that waited behind the write of a Save As lost
// how it moved the calls (707); an edit behind the close's comparison after "Don't Save" moved the
// calls put back onto the saved sound (885).
// In the current draw, seeds whose checks fail when the program goes wrong in one of these ways:
// a close that does not ask about unsaved calls (33, 78, 100); the calls file of the name saved as
// not watched (1, 2, 17); the window's own write told as another program's (14, 44, 83); and with
// them Load Calls, Revert, a quit while a save is held (0, 17, 44), Save As onto a calls file (1,
// 2) and four or five moves while a save is held (14, 83). Most of the seeds fail when another
// program's file is replaced without a question or the last call is left out of every write.
inline const std::vector<Seed> kCiSeeds = {{0, Draw::First}, {6, Draw::First},
    {15, Draw::First}, {18, Draw::First}, {25, Draw::First}, {29, Draw::First}, {39, Draw::First},
    {41, Draw::First}, {53, Draw::First}, {100, Draw::First}, {157, Draw::First},
    {288, Draw::First}, {330, Draw::First}, {353, Draw::First}, {480, Draw::First},
    {489, Draw::First}, {707, Draw::First}, {885, Draw::First}, {0}, {1}, {2}, {14}, {17}, {33},
    {44}, {78}, {83}, {100}, {1965}};

} // namespace anyorder
