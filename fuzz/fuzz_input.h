// How one fuzz input stands for the files of one declaration:
//
//   byte 0        the declaration: 0 MEDCATEGORY, 1 MEDHISTORY, 2 MEDPERSON
//                 (taken modulo 3); 0x80 and above also asks for writes
//   then, for each of its files in the order data file, key files from .K01,
//   memo file (when declared):
//     4 bytes     the length, little-endian
//     n bytes     the file's bytes
//
// A length beyond the end of the input is cut to what is left, and files for
// which no bytes are left are empty, so that every input means something.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "store/declarations.h"

namespace vtl::fuzz {

struct FuzzFile {
  std::string name;  // "MEDHISTO.K02"
  std::vector<std::uint8_t> bytes;
};

// The declaration byte 0 chooses.
store::FileDeclaration& declaration_for(std::uint8_t selector);
// The names of the declaration's files in input order.
std::vector<std::string> file_names(const store::FileDeclaration& decl);

std::vector<FuzzFile> split_input(const store::FileDeclaration& decl,
                                  std::span<const std::uint8_t> rest);
// The same for any files: one length and its bytes per name, in order.
std::vector<FuzzFile> split_named(std::vector<std::string> names, std::span<const std::uint8_t> rest);
std::vector<std::uint8_t> join_input(std::uint8_t selector, const std::vector<FuzzFile>& files);

}  // namespace vtl::fuzz
