#pragma once
// The program's own words that appear on more than one screen.

// Follows the title on the start screen's bar and on the closing screen (at most 41 characters,
// so that both rows keep their width).
inline constexpr char noticeText[] = "Freeware. Copy it freely, sell it never.";
inline constexpr char titleText[] = "LUMENRUN BENCHMARK v2.1";
inline constexpr char submissionText[] = "A Kestrelmoot June 2023 submission.";
// Where the closing screen sends people (at most 11 and 12 characters). Addresses under the
// reserved .test domain, so they can never lead to anyone's real site.
inline constexpr char webAddress[] = "lumen.test";
inline constexpr char contactAddress[] = "mail@lm.test";

static_assert(sizeof(noticeText) - 1 <= 41);
static_assert(sizeof(webAddress) - 1 <= 11);
static_assert(sizeof(contactAddress) - 1 <= 12);
