#pragma once
// Test support: an environment setting that lasts as long as the object.
#include <cstdlib>
#include <optional>
#include <string>

namespace qfv::test {

// Sets (or, with nullptr, removes) an environment variable for the lifetime of the object.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  EnvSetting(const char* name, const std::string& value) : EnvSetting(name, value.c_str()) {}
  ~EnvSetting() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace qfv::test
