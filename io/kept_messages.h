// What the program says while a session has no terminal attached, or while
// the terminal is lent to the pager: each message is kept, the newest
// kKeptMessageBytes of them, and shown after the next attach (or the switch
// back from the pager), in order, each framed as a message.
#pragma once

namespace vorn {

constexpr int kKeptMessageBytes = 4096;  // text kept, framing left out

// Keeps one write meant for the screen: its text without the framing around
// it (clears, fresh lines, line ends, bells); nothing when no text is left.
// The oldest messages go when the newest would not fit.
void keep_message(const void* data, int count);

// Writes every kept message, oldest first, each as bos, text, ceoln, and
// forgets them.
void show_kept_messages();

// How many messages are kept: the rows show_kept_messages will write.
int kept_message_count();

// Nothing kept, for tests.
void reset_kept_messages();

struct StateSection;
extern const StateSection kept_messages_state;  // the kept messages' part of a handed-over run

}  // namespace vorn
