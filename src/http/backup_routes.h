// The whole book over HTTP: GET /api/export/backup answers the backup archive
// (backup_archive.h) as the attachment "norimo-backup-<stamp>.zip", written while it is sent
// (chunked) from a snapshot taken before the answer starts; POST /api/import/db restores from a
// multipart upload (part "file") that is either a bare database or such an archive
// (backup_restore.h).
//
// The upload is streamed into a private file beside the database, never held in memory. One
// that is larger than MAX_RESTORE_UPLOAD_BYTES is answered 413 with the upload_too_large
// envelope (and the connection closed), unread when its declared length says so. A request
// without a part named "file" answers no_file_uploaded as before; an upload that breaks off
// answers 400. Everything else is the restore's answer, status 200. Restores run one at a time
// across processes (RestoreLock).
//
// Thread-safety: any request thread.
#pragma once

namespace httplib {
class Server;
}

namespace norimo::http {

void add_backup_routes(httplib::Server& server);

}  // namespace norimo::http
