// A minimal HTTP/1.0 client for one request at a time: GET and POST to an
// "http://host[:port]/path" URL, the status code (3 characters and a NUL),
// the response's content type (at most 255 characters: callers pass 256
// bytes) and the body into the caller's buffers.
//
// The body is the Content-Length when that is below the caller's size,
// else the caller's size; without Content-Length it ends at end of file.
// The status line, each header line (kept to 8,191 characters) and the body
// each wait at most 60 s. Failures of the client's own give a status of its
// own: "400" no scheme, "501" a scheme other than "http", "500" a bad host
// or a failed connect, with the body "Error CODE : TEXT" and the content
// type "text/plain"; a failed or timed-out write or read gives "502".
// Result 0, or 1 after a failure. The connection is closed after each
// request.
#pragma once

constexpr int kHttpContentTypeMax = 255;
constexpr int kHttpHeaderLineMax = 8191;
constexpr int kHttpWaitSeconds = 60;

extern "C" {
int SVCHTTPGET(const char* url, char* status, char* content_type, int* size, char* body);
int SVCHTTPPOST(const char* url, char* status, const char* request_type, const char* request_body,
                char* content_type, int* size, char* body);
}
