// Whether this desktop has a web browser for the Help command's page, asked before the page
// is handed to the desktop. On Linux and the BSDs Qt hands it to xdg-open, which reports
// success as soon as it has started; without a browser it falls back to whatever the mail
// capabilities list for HTML (a terminal editor on a bare Debian) and the page never shows.
// So a browser is looked for as xdg-open would find one: the desktop's default program for
// text/html (xdg-mime), the BROWSER variable, or Debian's x-www-browser. Without xdg-open,
// or on other systems, the answer is yes: the opener's own result tells there.
//
// Threads: main (GUI) thread; it may wait up to two seconds for xdg-mime.
#pragma once

bool web_viewer_available();
