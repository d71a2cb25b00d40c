#pragma once

// Paths on the maker's web hosts, shared by the applications and the stand-in web host.
namespace velkor::server_link {

// The management server's address as dotted text.
inline constexpr char kAddressServicePath[] = "/ipchk.php";
// The session manager's version document (JSON).
inline constexpr char kVersionPath[] = "/_system/mac/velkor_agent_version.php";
// The notice page shown in the login window.
inline constexpr char kNoticePagePath[] = "/customer/notice_program.html";
// The sign-up page opened in the browser.
inline constexpr char kSignUpPath[] = "/price/join.html";
// The access-code lookup, relative to a host's base address; the code follows it.
inline constexpr char kAuthenKeyPath[] = "run.php?accesscode=";

}  // namespace velkor::server_link
