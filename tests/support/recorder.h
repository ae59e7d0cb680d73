// The test stand-in for the seam: records every message box, beep and end of
// the program, and answers Yes/No questions from a script (Yes when empty).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "seam.h"

namespace hd::testing {

struct SeamEvent {
    enum Kind { Message, Beep, End } kind;
    QString text;
    QString title;
    bool yesNo = false;
    hd::ui::Icon icon = hd::ui::Icon::Information;
};

class Recorder : public hd::ui::Seam {
  public:
    Recorder() { previous_ = hd::ui::setSeam(this); }
    ~Recorder() override { hd::ui::setSeam(previous_); }

    bool message(QWidget*, const QString& text, const QString& title, hd::ui::Buttons buttons,
                 hd::ui::Icon icon) override {
        bool yesNo = buttons == hd::ui::Buttons::YesNo;
        events.append({SeamEvent::Message, text, title, yesNo, icon});
        if (onMessage) onMessage(events.last());
        if (yesNo && !answers.isEmpty()) return answers.takeFirst();
        return true;
    }
    void beep() override { events.append({SeamEvent::Beep, {}, {}, false}); }
    void endProgram(int code) override {
        events.append({SeamEvent::End, QString::number(code), {}, false});
    }

    // The titles of the message boxes shown, in order.
    QStringList titles() const {
        QStringList t;
        for (const auto& e : events)
            if (e.kind == SeamEvent::Message) t << e.title;
        return t;
    }
    int count(SeamEvent::Kind k) const {
        int n = 0;
        for (const auto& e : events)
            n += e.kind == k;
        return n;
    }
    bool ended() const { return count(SeamEvent::End) > 0; }
    void clear() { events.clear(); }

    QList<SeamEvent> events;
    QList<bool> answers;  // answers to Yes/No questions, first first
    // Runs while a message box would be open, e.g. to look at the window under it.
    std::function<void(const SeamEvent&)> onMessage;

  private:
    hd::ui::Seam* previous_ = nullptr;
};

}  // namespace hd::testing
