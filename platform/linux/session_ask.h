// A session command's side of a session: reaching one by name and asking it
// one question, the same way for every command (list, history, end, attach),
// within the same time; a session that does not answer in it is said to be
// not answering by each of them.
#pragma once

#include "platform/linux/session_wire.h"

namespace vorn::linux_platform {

// What came of asking a session.
// kOtherVersion: it speaks another protocol (other_version() says its version).
enum class Asked { kAnswered, kNoSuch, kEnded, kNotAnswering, kOtherVersion };

// A connection to session `name`: its socket in *sock when it took it within
// `wait_ms` (kAnswered), else -1 and why not.
Asked reach_session(const char* name, int* sock, int wait_ms = kAnswerWait);

// Asks session `name` one question: the connection, the request sent and the
// first answer in *answer, with the descriptor that came with it in *fd (-1:
// none), all within kAnswerWait. When it is answered the connection stays
// open in *sock for a command that waits for more (end); otherwise -1.
Asked ask_session(const char* name, const Wire& request, Wire* answer, int* fd, int* sock);

// The line on standard error for a session that was not reached, did not
// answer or speaks another protocol; the exit status 1.
int say_unanswered(Asked asked, const char* name);

// An answer of another protocol: the version of the program that sent it is
// kept for say_unanswered ("" when it did not say); kOtherVersion.
Asked other_version(const Wire& answer);

}  // namespace vorn::linux_platform
