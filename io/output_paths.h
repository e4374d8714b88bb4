#pragma once
// The outputs of a run checked before anything is computed: none of them is one of its inputs
// or another output, a table's name ends as a table's does, and each can be written.
#include <string>
#include <vector>

namespace qfv::io {

struct PlannedOutput {
  std::string option;  // as messages name it: "--csv"
  std::string path;
  bool folder = false;           // a folder the run writes files into (made when missing, as a file's folder is)
  std::string extension;         // a file's own ending (".csv"); empty: any name
};

// Empty when every output may be written; else the message (the option and its path first).
// Files are compared as the system sees them (device and inode, links followed); without
// force a file output must end in its own extension, in any case.
std::string checkPlannedOutputs(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& outputs,
                                bool force);

// A folder the run writes one file into for each name, the name and an ending ("NAME.svg").
struct FolderFiles {
  std::string option;  // "--plot"
  std::string folder;
  std::vector<std::string> endings;  // ".svg", "-distribution.tsv"
};
// Empty when none of the files the run will write into the folders is one of its inputs; else
// the message. Only what the folders already hold is looked at, once.
std::string checkFolderFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& names,
                             const std::vector<FolderFiles>& folders);

}  // namespace qfv::io
