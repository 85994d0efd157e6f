// DOS error numbers, as the file services report failures.
//
// A type of its own, not a plain integer: a DOS number is never taken for
// one of the data store's error codes (store/errors.h) without saying how
// (store::read_error / store::write_error map it).
#pragma once

#include <cstdint>
#include <iosfwd>

namespace vtl::rt {

class DosError {
 public:
  constexpr DosError() = default;
  constexpr explicit DosError(std::uint16_t number) : number_(number) {}
  constexpr std::uint16_t number() const { return number_; }
  // True for a failure.
  constexpr explicit operator bool() const { return number_ != 0; }
  friend constexpr bool operator==(DosError, DosError) = default;

 private:
  std::uint16_t number_ = 0;
};

std::ostream& operator<<(std::ostream& out, DosError e);

// Only the ones this program names (0 = success).
namespace dos {
inline constexpr DosError kOk{0};
inline constexpr DosError kInvalidFunction{1};
inline constexpr DosError kFileNotFound{2};
inline constexpr DosError kPathNotFound{3};
inline constexpr DosError kTooManyOpenFiles{4};
inline constexpr DosError kAccessDenied{5};
inline constexpr DosError kInvalidHandle{6};
inline constexpr DosError kInsufficientMemory{8};
inline constexpr DosError kInvalidAccess{12};
inline constexpr DosError kNotSameDevice{17};
inline constexpr DosError kWriteProtect{19};
inline constexpr DosError kWriteFault{29};
inline constexpr DosError kReadFault{30};
inline constexpr DosError kGeneralFailure{31};
inline constexpr DosError kSharingViolation{32};
inline constexpr DosError kLockViolation{33};
inline constexpr DosError kSharingBufferExceeded{36};
inline constexpr DosError kHandleDiskFull{39};
inline constexpr DosError kFileExists{80};
}  // namespace dos

}  // namespace vtl::rt
