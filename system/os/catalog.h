// Locale catalogs: translations of numbered strings for the user's language, in the IFF form ("FORM",
// "CTLG", a "STRS" chunk of numbered ISO-8859-1 records) or the text form (UTF-8, one string per line).
// The runtime's own catalog translates the message table. Catalogs are outside input: every record is
// bounded by the file, and a bad record only leaves its strings untranslated. Script thread only.
#pragma once

namespace qv {

struct cataloginfo;
struct streaminfo;

// The catalog of name for the system language, looked for as "Catalogs/<English name>/<name>", then
// with the language's native name, first below the current directory, then below the resources folder.
// NULL without a catalog: the language is English or unknown, no file is found or readable, or the file
// holds no strings.
cataloginfo *OpenMessageCatalog(const char *name);
// The catalog held by an open stream (read from its start; the stream stays open); NULL as above.
cataloginfo *LoadCatalogFile(streaminfo *stream);
// The catalog's text for number n in the runtime's encoding, or builtin when catalog is NULL or has no
// usable text for n. Texts stay valid until the catalog is closed.
const char *GetCatalogText(cataloginfo *catalog, int n, const char *builtin);
// Frees the catalog and every text it handed out; NULL does nothing.
void CloseMessageCatalog(cataloginfo *catalog);

// Opens "Quarvelle.catalog" and lets the message table use it (SetMessageCatalog); 1 when a catalog was
// installed. Start-up, before the libraries.
int InstallMessageCatalog();
// Removes the message table's catalog and closes it. Shutdown.
void RemoveMessageCatalog();

}  // namespace qv
