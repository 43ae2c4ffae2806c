// The Japanese texts that the assistant reads: each tool's title and description and the
// descriptions of its parameters. They are the assistant's only instructions, so they say what
// to extract from a receipt photo, which values are allowed and how to read each result.
#pragma once

#include <string_view>

namespace norimo::mcp::texts {

// What initialize answers as instructions: how to use the tools well, across tools. The
// read-only server's names only the tools it has.
extern const std::string_view kInstructions;
extern const std::string_view kReadOnlyInstructions;

extern const std::string_view kRegisterTitle;
extern const std::string_view kRegisterDescription;
extern const std::string_view kRegisterReceiptsParam;
extern const std::string_view kRegisterAllowWarningsParam;
extern const std::string_view kSeparatePurchasesParam;

extern const std::string_view kListTitle;
extern const std::string_view kListDescription;
extern const std::string_view kReadOnlyListDescription;
extern const std::string_view kDateParam;
extern const std::string_view kStoreParam;
extern const std::string_view kPaymentParam;
extern const std::string_view kOffsetParam;  // also search_items
extern const std::string_view kCompactParam;
extern const std::string_view kNeedsReviewParam;
extern const std::string_view kListLimitParam;

extern const std::string_view kGetTitle;
extern const std::string_view kGetDescription;
extern const std::string_view kReadOnlyGetDescription;

extern const std::string_view kDeleteTitle;
extern const std::string_view kDeleteDescription;

extern const std::string_view kUpdateTitle;
extern const std::string_view kUpdateDescription;
extern const std::string_view kUpdateReceiptIdParam;
extern const std::string_view kUpdatePatchParam;
extern const std::string_view kUpdateAllowWarningsParam;
extern const std::string_view kExpectedEtagParam;

extern const std::string_view kSummarizeTitle;
extern const std::string_view kSummarizeDescription;
extern const std::string_view kGroupByParam;

extern const std::string_view kMarkReviewedTitle;
extern const std::string_view kMarkReviewedDescription;

extern const std::string_view kAttachTitle;
extern const std::string_view kAttachDescription;
extern const std::string_view kAttachReceiptIdParam;
extern const std::string_view kAttachPathParam;
extern const std::string_view kAttachBboxParam;
extern const std::string_view kAttachDetectionIdParam;
extern const std::string_view kAttachDataParam;
extern const std::string_view kAttachMediaTypeParam;
extern const std::string_view kPhotoTitle;
extern const std::string_view kPhotoDescription;
extern const std::string_view kPhotoMaxSideParam;

}  // namespace norimo::mcp::texts
