#pragma once

class QTextStream;
class QString;

// The console of the command-line mode. On Windows the program is linked as
// a window program, so the batch attaches a console first and releases it
// before the window opens; elsewhere the process's own streams are used and
// these calls only set standard output unbuffered, so that the driver's
// lines and the processor's log lines keep their order when both streams
// are captured together.
class Console
{
public:
    // Gives the process a console and binds the C streams to it.
    static void attach();
    // Releases the console before the window is shown.
    static void release();
    // Sets up a text stream on standard output or standard error in the
    // locale's encoding.
    static void prepare(QTextStream& stream);
    // Keeps Qt's notes about the runtime directory of a display session off
    // standard error: the batch has no session, and scripts read that stream.
    static void silenceSessionNotes();
    // Writes text followed by a line break and flushes the stream.
    static void writeLine(QTextStream& stream, const QString& text);
};
