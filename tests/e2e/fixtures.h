// Test material for the end-to-end cases: the shared temporary folders, documents and
// containers of tests/support under the harness's namespace, and a copy of the built
// viewer that carries a document. Nothing here runs the viewer.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/containers.h"
#include "tests/support/documents.h"
#include "tests/support/temp_dir.h"

namespace lumarex::e2e {

using testing::AppendedFile;
using testing::containerTrailer;
using testing::directoryEntry;
using testing::DocumentLine;
using testing::documentText;
using testing::littleEndian32;
using testing::numberedLines;
using testing::readFile;
using testing::TempDir;
using testing::withContainer;
using testing::writeDocument;

// A copy of the built viewer that carries a document: the document under its name and a
// FILE_ID.DIZ entry holding the name and CR LF. Written executable into the folder;
// gives its path.
std::string embeddedViewer(const TempDir& dir, std::string_view executableName,
                           std::string_view documentName, std::string_view document);

}  // namespace lumarex::e2e
