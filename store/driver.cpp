// The file driver entry: clears the current error, checks that the file is
// open where the operation needs it, dispatches to the operation and posts
// its failure.
#include "store/driver.h"

#include "store/keys/key_marker.h"
#include "store/ops/operations.h"
#include "store/share/share_frame.h"
#include "store/io/write_routine.h"

namespace vtl::store {

namespace {

// The operations that keep the current error of the operation before them.
bool keeps_error(Op op) {
  // RecordsKey, PointerKey and the position codes are not listed, so they start with a cleared
  // error. The typed functions that test error_code() afterwards depend on that; adding one of
  // their codes here would let an older failure zero their answer.
  switch (op) {
    case Op::Eof: case Op::Bof: case Op::Pointer: case Op::Records: case Op::Name:
    case Op::DriverOption:
      return true;
    default:
      return false;
  }
}

// The operations allowed on a file that is not open.
bool works_closed(Op op) {
  // A code listed here reaches dispatch() with a null open state, so its case there must not
  // dereference it. Name picks the declared label in that case, and the others work from the
  // declaration or the option text.
  switch (op) {
    case Op::Open: case Op::Share: case Op::Create: case Op::Build: case Op::BuildKey:
    case Op::Copy: case Op::Rename: case Op::Remove: case Op::Name: case Op::DriverOption:
      return true;
    default:
      return false;
  }
}

// The codes that stand for another operation, and the codes of no action.
Op canonical(Op op) {
  // Aliases are folded before any other test, so the predicates and dispatch() need only the main
  // code. For example 0x33 becomes 0x01 and then runs exactly as Add; dispatch() has no case for
  // the alias itself.
  switch (op) {
    case Op::AddAlias: return Op::Add;
    case Op::AppendAlias: return Op::Append;
    case Op::GetByRecordAlias: return Op::GetByRecord;
    case Op::PutAlias36: case Op::PutAlias37: return Op::Put;
    default: return op;
  }
}

bool no_action(Op op) {
  return op == Op::NoAction22 || op == Op::NoAction23 || op == Op::NoAction27 ||
         op == Op::NoAction3A;
}

// Op names every value from 0x01 to 0x40 without a gap, so a code that passes converts to a named
// enumerator. A new operation above 0x40 needs this bound raised, or it is refused before
// dispatch.
bool known(std::uint8_t code) { return code >= 0x01 && code <= 0x40; }

// Clamps a wait limit to 16 bits: -5 becomes 0 and 70000 becomes 65535. A caller's number
// therefore can't turn into the -1 that the forms without a limit pass.
std::int32_t limit_of(std::int64_t n) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, 0xFFFF));
}

DriverResult value(std::uint32_t v) { return DriverResult{v, {}}; }

// Runs one operation; returns its error (0) and fills the result.
ErrorCode dispatch(Op op, FileDeclaration& f, const DriverArgs& a, DriverResult& out) {
  // Null for the operations that work on a closed file. The cases below that use *s rely on
  // file_driver() having refused a closed file already.
  OpenFileState* s = f.open_state;
  OpenKeyState* k = nullptr;
  // The key's state is looked up through the open file, so k stays null when no key was given or
  // the file is closed. need_key() turns a null k into error 38 before a case dereferences it.
  if (a.key != nullptr && s != nullptr) k = s->key_state(*a.key);
  auto need_key = [&]() -> ErrorCode { return k == nullptr ? err::kInvalidKeyFile : err::kNone; };

  switch (op) {
    // Open and Share run the same code; only the mode in a.number tells them apart. The typed
    // functions supply different defaults, 0x22 for open() and 0x42 for share().
    case Op::Open:
    case Op::Share:
      return ops::open(f, static_cast<std::uint16_t>(a.number));
    case Op::Create: return ops::create(f);
    case Op::Close: return ops::close(f);

    case Op::Add: return ops::add(*s, true);
    case Op::Append: return ops::add(*s, false);
    case Op::Put: return ops::put(*s);
    case Op::Delete: return ops::erase(*s);

    case Op::GetByKey:
      if (ErrorCode e = need_key()) return e;
      return ops::get_by_key(*s, *k);
    case Op::GetByRecord: return ops::get_by_record(*s, a.number);
    case Op::GetByOrdinal:
      if (ErrorCode e = need_key()) return e;
      return ops::get_by_ordinal(*s, *k, a.number);

    case Op::SetRecordOrder:
    case Op::SetRecordOrderFrom:
      // The operation code itself is handed on, because ops::set serves all seven SET forms and
      // needs it to tell them apart. These two have no key, so none is required.
      return ops::set(*s, static_cast<std::uint8_t>(op), nullptr, a.number, nullptr);
    case Op::SetRecordOrderByKey:
    case Op::SetKeyOrder:
    case Op::SetKeyOrderByValue:
    case Op::SetKeyOrderFromOrdinal:
    case Op::SetKeyOrderByEntry:
      if (ErrorCode e = need_key()) return e;
      return ops::set(*s, static_cast<std::uint8_t>(op), k, a.number, nullptr);
    case Op::Next: return ops::next(*s, true);
    case Op::Previous: return ops::next(*s, false);
    case Op::Skip: return ops::skip(*s, a.number);
    case Op::Eof: out = value(s->eof ? 1 : 0); return err::kNone;
    case Op::Bof: out = value(s->bof ? 1 : 0); return err::kNone;

    case Op::Records:
      // Another station may have added or deleted records in a shared file, so the header is read
      // again before its live count is used. An unshared file answers from the header in memory.
      if (s->shared) ops::read_header(*s);
      out = value(s->header.live_records());
      return err::kNone;
    case Op::RecordsKey: {
      if (ErrorCode e = need_key()) return e;
      // The key file must be open before its header or entry count is used, so this comes ahead of
      // both.
      if (ErrorCode e = ops::ensure_key_open(*s, *k, false)) return e;
      if (k->file.shared()) k->file.read_header();
      out = value(k->file.entry_count());
      return err::kNone;
    }
    case Op::Pointer: out = value(s->current_valid ? s->current : 0); return err::kNone;
    case Op::PointerKey: {
      if (ErrorCode e = need_key()) return e;
      ErrorCode e = err::kNone;
      // The ordinal is stored before the error is known. That does no harm, since file_driver()
      // overwrites the value with the error code when e is not 0.
      out = value(ops::pointer(*s, *k, e));
      return e;
    }
    case Op::Position: out.text = ops::position(*s, nullptr); return err::kNone;
    case Op::PositionKey:
      if (ErrorCode e = need_key()) return e;
      out.text = ops::position(*s, k);
      return err::kNone;
    case Op::ResetRecordOrder: return ops::reset(*s, nullptr, a.text);
    case Op::ResetKeyOrder:
      if (ErrorCode e = need_key()) return e;
      return ops::reset(*s, k, a.text);
    case Op::DuplicateKey:
    case Op::DuplicateAny: {
      // Only the one-key form needs a key; DuplicateAny passes null to ops::duplicate.
      if (op == Op::DuplicateKey)
        if (ErrorCode e = need_key()) return e;
      ErrorCode e = err::kNone;
      bool dup = ops::duplicate(*s, op == Op::DuplicateKey ? k : nullptr, e);
      // The flag for "duplicate found" is the number 40 in the value, while the returned error
      // stays 0. A duplicate is an answer here and is not posted as a failure.
      out = value(dup ? err::kCreatesDuplicateKey : 0);
      return e;
    }
    case Op::Name:
      out.text = s != nullptr ? s->path : std::string(f.label_text());
      return err::kNone;
    case Op::Bytes: {
      // Gives two different sizes: with a current record, the slot length without its record
      // header; otherwise the size of the whole data file. The file size is capped to fit 32 bits,
      // so a 5 GiB file answers 4294967295.
      if (s->current_valid) {
        out = value(s->header.slot_length() - datafmt::kRecordHeaderSize);
      } else {
        std::uint64_t size = 0;
        s->data->size(size);
        out = value(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu)));
      }
      return err::kNone;
    }

    case Op::Build: return ops::build(f, nullptr);
    case Op::BuildKey:
      // Tests a.key instead of calling need_key(), because this operation is allowed on a closed
      // file, where k is null even for a valid key.
      if (a.key == nullptr) return err::kInvalidKeyFile;
      return ops::build(f, a.key);
    case Op::BuildIndex:
      if (ErrorCode e = need_key()) return e;
      return ops::build_index(*s, *k, a.text);
    case Op::Pack: return ops::pack(*s);
    case Op::Empty: return ops::empty(*s);
    case Op::Copy: return ops::copy_or_rename(f, a.text, false);
    case Op::Rename: return ops::copy_or_rename(f, a.text, true);
    case Op::Remove: return ops::remove(f);
    case Op::Flush: return ops::flush(*s);
    case Op::Stream: return ops::stream(*s);
    case Op::DriverOption: out.text = ops::driver_option(a.text); return err::kNone;

    case Op::Lock: return ops::lock(*s, -1);
    case Op::LockLimit: return ops::lock(*s, limit_of(a.number));
    case Op::Unlock: return ops::unlock(*s);
    case Op::Hold: return ops::hold(*s, -1);
    case Op::HoldLimit: return ops::hold(*s, limit_of(a.number));
    case Op::Release: return ops::release(*s);
    case Op::Logout: return ops::logout(*s);
    case Op::Commit: return ops::commit(*s);
    case Op::Rollback: return ops::rollback(*s);
    default:
      return err::kUnsupportedDriverFunction;
  }
}

}  // namespace

// Forwards to the raw-code overload, so both entries go through the same checks.
DriverResult file_driver(Op op, FileDeclaration& f, const DriverArgs& args) {
  return file_driver(static_cast<std::uint8_t>(op), f, args);
}

DriverResult file_driver(std::uint8_t code, FileDeclaration& f, const DriverArgs& args) {
  DriverResult out;
  // Tested before the cast to Op, so that the later switches see only named codes. The old error
  // is cleared first and 80 takes its place.
  if (!known(code)) {
    clear_error();
    post_error(err::kUnsupportedDriverFunction);
    out.value = err::kUnsupportedDriverFunction;
    return out;
  }
  Op op = canonical(static_cast<Op>(code));
  // Returns ahead of clear_error() and the open check: these codes answer 0, leave the current
  // error as it was and succeed on a closed file too.
  if (no_action(op)) return out;
  if (!keeps_error(op)) clear_error();
  if (f.open_state == nullptr && !works_closed(op)) {
    post_error(err::kFileNotOpen);
    out.value = err::kFileNotOpen;
    return out;
  }
  ops::before_operation(f.open_state, op);
  // Takes the state as it is before dispatch, null for a closed file, and lives until the function
  // returns. The frame below lives only in the inner block, so it is destroyed before the error is
  // posted.
  OperationScope scope(f.open_state);
  ErrorCode e = err::kNone;
  {
    OperationFrame frame(f.open_state, op, args.number);
    // An error from the frame skips both the deferred key build and the operation, and is posted
    // like any other failure.
    e = frame.error();
    // Keys an ADD left to be built are built before anything else reads or
    // changes them; FLUSH and CLOSE still run when that fails, so that the
    // records go to the disk (and the marker stays).
    if (e == err::kNone && f.open_state != nullptr && f.open_state->keys_deferred &&
        ops::needs_deferred_keys(op)) {
      // On failure e keeps the build's error, so the dispatch below does not run a second time for
      // Flush or Close. The result of that extra run is dropped: if the build fails with 46 and
      // the close then succeeds, the caller still gets 46.
      e = ops::build_deferred_keys(*f.open_state);
      if (e != err::kNone && (op == Op::Flush || op == Op::Close)) {
        DriverResult ignored;
        dispatch(op, f, args, ignored);
      }
    }
    if (e == err::kNone) e = dispatch(op, f, args, out);
  }
  // The error replaces whatever dispatch() had filled in, and the text is emptied. The value alone
  // is thus ambiguous for queries: 38 may be a count or an error, which is why their typed
  // functions also test error_code() or is_open().
  if (e != err::kNone) {
    post_error(e);
    out.value = e;
    out.text.clear();
  }
  return out;
}

// --- typed functions -------------------------------------------------------------

namespace {

// Usable only for operations that leave the result value at 0 on success, since it reads that
// value as an error code. Queries that return a count or flag must call file_driver() directly.
ErrorCode run(Op op, FileDeclaration& f, DriverArgs a = {}) { return static_cast<ErrorCode>(file_driver(op, f, a).value); }
DriverArgs with_key(KeyDeclaration& k, std::int64_t n = 0) { return DriverArgs{&k, n, {}}; }
DriverArgs with_number(std::int64_t n) { return DriverArgs{nullptr, n, {}}; }
DriverArgs with_text(std::string_view t) { return DriverArgs{nullptr, 0, t}; }

}  // namespace

ErrorCode open(FileDeclaration& f, std::uint16_t mode) { return run(Op::Open, f, with_number(mode)); }
ErrorCode share(FileDeclaration& f, std::uint16_t mode) { return run(Op::Share, f, with_number(mode)); }
ErrorCode create(FileDeclaration& f) { return run(Op::Create, f); }
ErrorCode close(FileDeclaration& f) { return run(Op::Close, f); }
// Reads the declaration without entering the driver, so the current error is untouched and the
// other functions can call it after an operation.
bool is_open(const FileDeclaration& f) { return f.open_state != nullptr; }

ErrorCode add(FileDeclaration& f) { return run(Op::Add, f); }
ErrorCode append(FileDeclaration& f) { return run(Op::Append, f); }
ErrorCode put(FileDeclaration& f) { return run(Op::Put, f); }
ErrorCode erase(FileDeclaration& f) { return run(Op::Delete, f); }

ErrorCode get(FileDeclaration& f, KeyDeclaration& key) { return run(Op::GetByKey, f, with_key(key)); }
ErrorCode get(FileDeclaration& f, RecordNumber record) { return run(Op::GetByRecord, f, with_number(record)); }
ErrorCode get_ordinal(FileDeclaration& f, KeyDeclaration& key, std::int64_t ordinal) {
  return run(Op::GetByOrdinal, f, with_key(key, ordinal));
}

ErrorCode set_record_order(FileDeclaration& f) { return run(Op::SetRecordOrder, f); }
ErrorCode set_record_order_by_key(FileDeclaration& f, KeyDeclaration& key) {
  return run(Op::SetRecordOrderByKey, f, with_key(key));
}
ErrorCode set_record_order_from(FileDeclaration& f, std::int64_t record) {
  return run(Op::SetRecordOrderFrom, f, with_number(record));
}
ErrorCode set_key_order(FileDeclaration& f, KeyDeclaration& key) { return run(Op::SetKeyOrder, f, with_key(key)); }
ErrorCode set_key_order_by_value(FileDeclaration& f, KeyDeclaration& key) {
  return run(Op::SetKeyOrderByValue, f, with_key(key));
}
ErrorCode set_key_order_from_ordinal(FileDeclaration& f, KeyDeclaration& key, std::int64_t ordinal) {
  return run(Op::SetKeyOrderFromOrdinal, f, with_key(key, ordinal));
}
ErrorCode set_key_order_by_entry(FileDeclaration& f, KeyDeclaration& key, std::int64_t record) {
  return run(Op::SetKeyOrderByEntry, f, with_key(key, record));
}

ErrorCode next(FileDeclaration& f) { return run(Op::Next, f); }
ErrorCode previous(FileDeclaration& f) { return run(Op::Previous, f); }
ErrorCode skip(FileDeclaration& f, std::int64_t count) { return run(Op::Skip, f, with_number(count)); }
// The queries of a closed file post 37 and answer as for a file without
// records.
bool eof(FileDeclaration& f) { return file_driver(Op::Eof, f).value != 0 || !is_open(f); }
bool bof(FileDeclaration& f) { return file_driver(Op::Bof, f).value != 0 || !is_open(f); }

// Records of the file keeps the error of the operation before it, so error_code() could show an
// old failure. Openness is tested instead, which stops the 37 of a closed file from being returned
// as a count.
std::uint32_t records(FileDeclaration& f) {
  DriverResult r = file_driver(Op::Records, f);
  return is_open(f) ? r.value : 0;
}
// The key form clears the error at its start, so a nonzero error_code() here belongs to this call
// and the value is then a code, not a count.
std::uint32_t records(FileDeclaration& f, KeyDeclaration& key) {
  DriverResult r = file_driver(Op::RecordsKey, f, with_key(key));
  return error_code() == err::kNone ? r.value : 0;
}
RecordNumber pointer(FileDeclaration& f) {
  DriverResult r = file_driver(Op::Pointer, f);
  return is_open(f) ? r.value : 0;
}
std::uint32_t pointer(FileDeclaration& f, KeyDeclaration& key) {
  DriverResult r = file_driver(Op::PointerKey, f, with_key(key));
  return error_code() == err::kNone ? r.value : 0;
}
// A failure yields an empty string, because file_driver() clears the text; the reason is in the
// current error.
std::string position(FileDeclaration& f) { return file_driver(Op::Position, f).text; }
std::string position(FileDeclaration& f, KeyDeclaration& key) {
  return file_driver(Op::PositionKey, f, with_key(key)).text;
}
ErrorCode reset(FileDeclaration& f, std::string_view pos) { return run(Op::ResetRecordOrder, f, with_text(pos)); }
ErrorCode reset(FileDeclaration& f, KeyDeclaration& key, std::string_view pos) {
  return run(Op::ResetKeyOrder, f, DriverArgs{&key, 0, pos});
}
bool duplicate(FileDeclaration& f, KeyDeclaration& key) {
  DriverResult r = file_driver(Op::DuplicateKey, f, with_key(key));
  // Both tests are needed: a failed operation also puts its code in the value, and only without a
  // posted error does 40 mean that a duplicate was found.
  return error_code() == err::kNone && r.value == err::kCreatesDuplicateKey;
}
bool duplicate_any(FileDeclaration& f) {
  DriverResult r = file_driver(Op::DuplicateAny, f);
  return error_code() == err::kNone && r.value == err::kCreatesDuplicateKey;
}
std::string name(FileDeclaration& f) { return file_driver(Op::Name, f).text; }
std::uint32_t bytes(FileDeclaration& f) {
  DriverResult r = file_driver(Op::Bytes, f);
  return error_code() == err::kNone ? r.value : 0;
}

ErrorCode build(FileDeclaration& f) { return run(Op::Build, f); }
ErrorCode build(FileDeclaration& f, KeyDeclaration& key) { return run(Op::BuildKey, f, with_key(key)); }
ErrorCode build_index(FileDeclaration& f, KeyDeclaration& index, std::string_view fields) {
  return run(Op::BuildIndex, f, DriverArgs{&index, 0, fields});
}
ErrorCode pack(FileDeclaration& f) { return run(Op::Pack, f); }
ErrorCode empty(FileDeclaration& f) { return run(Op::Empty, f); }
ErrorCode copy(FileDeclaration& f, std::string_view new_name) { return run(Op::Copy, f, with_text(new_name)); }
ErrorCode rename(FileDeclaration& f, std::string_view new_name) { return run(Op::Rename, f, with_text(new_name)); }
ErrorCode remove(FileDeclaration& f) { return run(Op::Remove, f); }
ErrorCode flush(FileDeclaration& f) { return run(Op::Flush, f); }
ErrorCode stream(FileDeclaration& f) { return run(Op::Stream, f); }
// Covers all open files and has no single declaration, so it bypasses file_driver(). The driver
// neither clears nor posts the current error for it; callers must look at the returned code.
ErrorCode settle_keys(bool idle_only) { return ops::settle_all_lagging_keys(idle_only); }
std::string driver_option(std::string_view option) {
  // file_driver() needs a declaration even though this operation uses none. The empty one has no
  // open state, which is accepted because DriverOption is among the operations that work closed.
  static FileDeclaration none{};
  return file_driver(Op::DriverOption, none, with_text(option)).text;
}

ErrorCode lock(FileDeclaration& f) { return run(Op::Lock, f); }
// A limit of 0 is passed on as 0 and differs from lock() without a limit, which reaches ops::lock
// as -1. The two hold() forms work the same way.
ErrorCode lock(FileDeclaration& f, std::uint16_t limit) { return run(Op::LockLimit, f, with_number(limit)); }
ErrorCode unlock(FileDeclaration& f) { return run(Op::Unlock, f); }
ErrorCode hold(FileDeclaration& f) { return run(Op::Hold, f); }
ErrorCode hold(FileDeclaration& f, std::uint16_t limit) { return run(Op::HoldLimit, f, with_number(limit)); }
ErrorCode release(FileDeclaration& f) { return run(Op::Release, f); }
ErrorCode logout(FileDeclaration& f) { return run(Op::Logout, f); }
ErrorCode commit(FileDeclaration& f) { return run(Op::Commit, f); }
ErrorCode rollback(FileDeclaration& f) { return run(Op::Rollback, f); }

}  // namespace vtl::store
