// A view of the running program for the start-up test, switched on by --probe.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace orbiscribe {

class LogRecorder;
class SceneDelegate;

/// Prints "probe: <what> <state>" on standard output whenever what the window shows changes
/// (window, sidebar entries, middle column's title, no-camera card, the notice of held
/// frames), and quits the program on a "quit" line (or the end) of standard input, after
/// printing how many errors were logged.
class Probe final : public QObject
{
    Q_OBJECT

public:
    Probe(SceneDelegate &scene, LogRecorder &logRecorder, QObject *parent = nullptr);

private:
    void report();
    void print(const QString &what, const QString &state, QString &last);
    void readCommand();

    SceneDelegate &scene_;
    LogRecorder &logRecorder_;
    QTimer *timer_;
    QSocketNotifier *input_;
    QString window_;
    QString sidebar_;
    QString supplementary_;
    QString card_;
    QString heldFrames_;
};

} // namespace orbiscribe
