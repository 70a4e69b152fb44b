#pragma once

namespace tolvarenzo::facade {

// How much of a journey session a call needs.
enum class SessionStrength {
    tokenWithText,  // a token of at least one character
    tokenPresent,   // any token, the empty one included
};

// True when the shared instance holds a session of that strength; otherwise prints the hint
// to open a journey first and returns false.
bool passesSessionGate(SessionStrength strength);

}  // namespace tolvarenzo::facade
