// Start-up script of the Fairwind web app's server: serves the built front
// end from public/ and answers every other page address with index.html, so
// that the app's own router decides what to show.
"use strict";

const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");

const port = Number.parseInt(process.env.PORT || "3000", 10);
const host = process.env.HOST || "127.0.0.1";
const publicRoot = path.resolve(__dirname, "public");
const indexPage = path.resolve(__dirname, "index.html");

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".txt": "text/plain; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".ico": "image/x-icon",
};

// The file a request names, or null when the address leaves public/ or is
// not a valid address at all.
function fileInsidePublic(requestPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(requestPath);
  } catch (error) {
    return null;
  }
  if (decoded.includes("\0")) return null;
  const normalised = path.posix.normalize("/" + decoded);
  const full = path.resolve(publicRoot, "." + normalised);
  if (full !== publicRoot && !full.startsWith(publicRoot + path.sep)) return null;
  return full;
}

function send(response, status, headers, body) {
  response.writeHead(status, headers);
  response.end(body);
}

function sendFile(request, response, file, status) {
  fs.stat(file, (statError, stats) => {
    if (statError || !stats.isFile()) {
      if (file === indexPage) return send(response, 500, { "Content-Type": "text/plain" }, "index.html is missing\n");
      // A missing file is a 404; an address without an extension is a route
      // of the app.
      if (path.extname(file) !== "") return send(response, 404, { "Content-Type": "text/plain" }, "Not found\n");
      return sendFile(request, response, indexPage, 200);
    }
    const type = contentTypes[path.extname(file).toLowerCase()] || "application/octet-stream";
    const headers = {
      "Content-Type": type,
      "Content-Length": stats.size,
      "X-Content-Type-Options": "nosniff",
      "Cache-Control": file === indexPage || file.endsWith("sw.js") ? "no-cache" : "public, max-age=3600",
    };
    if (request.method === "HEAD") return send(response, status, headers);
    response.writeHead(status, headers);
    const stream = fs.createReadStream(file);
    stream.on("error", () => response.destroy());
    stream.pipe(response);
  });
}

const server = http.createServer((request, response) => {
  if (request.method !== "GET" && request.method !== "HEAD") {
    return send(response, 405, { Allow: "GET, HEAD", "Content-Type": "text/plain" }, "Method not allowed\n");
  }
  let pathname;
  try {
    pathname = new URL(request.url, "http://localhost").pathname;
  } catch (error) {
    return send(response, 400, { "Content-Type": "text/plain" }, "Bad request\n");
  }
  if (pathname === "/") return sendFile(request, response, indexPage, 200);
  const file = fileInsidePublic(pathname);
  if (file === null) return send(response, 400, { "Content-Type": "text/plain" }, "Bad request\n");
  sendFile(request, response, file, 200);
});

server.listen(port, host, () => {
  console.log(`Fairwind web app on http://${host}:${port}`);
});

// Containers stop the server with SIGTERM: finish the requests in flight,
// then leave.
for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 5000).unref();
  });
}
