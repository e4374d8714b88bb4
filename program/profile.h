#pragma once
// The profile file "QFV.PIF" and the operations of the options dialog on a session.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"

namespace qfv {

FileName profileFileName();  // "QFV.PIF"
// Options 1..20 and both directories of the default profile.
void setDefaultProfile(Profile& p);
// Reads a profile file from the current directory into p; false for an improper one
// (p is then partly filled and must not be used).
bool readProfileFile(const FileName& fileName, Profile& p);
// The same on a profile's text; false for one that is not proper.
bool parseProfileText(std::string_view text, Profile& p);
// What follows from a profile just taken: modes, flags, the velocity table, FIT F2's text,
// the plot frame.
void applyDerivedValues(Session& s);
// The number on a profile line, truncated toward zero; false when the line holds none or
// one beyond 32 bits.
bool profileNumber(std::string_view line, int32_t& value);

// An integer right-justified in width columns, asterisks when it does not fit.
std::string formatInt(int64_t value, int width);
// An integer from the first width characters of a typed answer: blanks ignored, an empty
// field is 0; false for anything else or a value beyond 32 bits.
bool readIntegerField(std::string_view answer, int width, int32_t& value);

struct ProfileLoadRequest {
  FileName fileName;
};
struct ProfileLoadOutcome {
  // kDefaultTaken: the file was missing or improper, and the default profile is in place.
  enum class Status { kLoaded, kDefaultTaken };
  Status status = Status::kLoaded;
  std::vector<std::string> messages;
};
// Reads the profile into s, or takes the default one, and sets the values derived from
// it (scales, velocity table, FIT F2's text, plot frame).
ProfileLoadOutcome loadProfile(Session& s, const ProfileLoadRequest& r);

struct ProfileSaveRequest {
  FileName fileName;
};
struct ProfileSaveOutcome {
  enum class Status { kSaved, kOpenFailed };
  Status status = Status::kSaved;
  std::vector<std::string> messages;
};
// Writes the 23-line profile file of s in the current directory.
ProfileSaveOutcome saveProfile(Session& s, const ProfileSaveRequest& r);

// Item 1..20 takes value, item 21 (spectrum) or 22 (T-matrix) takes directory.
struct OptionChangeRequest {
  int item = 0;
  int32_t value = 0;
  FileName directory;
};
struct OptionChangeOutcome {
  enum class Status { kChanged, kNoSuchItem };
  Status status = Status::kChanged;
};
OptionChangeOutcome changeOption(Session& s, const OptionChangeRequest& r);

}  // namespace qfv
