#!/usr/bin/python3
"""HTTPS patch server for the update core's tests.

Serves a release folder (the manifest route and the object route) on 127.0.0.1 at an ephemeral port,
which it writes to --port-file once it listens. Faults are scripted per route through POST /__control
with a JSON object {"manifest": [action, ...], "object": [action, ...]}: each request of that route takes
the next action, and a request with no action left is served normally. GET /__log returns every request
(path, Range header, status, body bytes sent); POST /__control with {"clear_log": true} empties it.

Actions (all keys optional):
  status        answer with this status and an empty body ("reason" sets the phrase)
  force_status  answer with this status but the normal headers and body
  ignore_range  answer 200 with the whole file even to a Range request
  content_range send this Content-Range text instead of the right one
  content_length send this Content-Length and no body
  close_after   send the normal head, then this many body bytes, then close the connection
  extra         send no length, the body plus this many bytes more, then close
  endless       send no length and the body followed by bytes without end until the client leaves
  stall         send the normal head, then wait this many seconds before closing
  drip          send the normal head, then the body one byte every this many seconds
"""
import argparse
import json
import os
import socket
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
QUEUES = {"manifest": [], "object": []}
LOG = []


def route_of(path):
    if path.endswith("/client/manifest.json"):
        return "manifest"
    if "/objects/" in path:
        return "object"
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def record(self, status, sent):
        with LOCK:
            LOG.append({"path": self.path, "range": self.headers.get("Range"), "status": status, "sent": sent})

    def send_plain(self, status, body=b"", reason=None, content_type="application/json"):
        self.send_response(status, reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        request = json.loads(self.rfile.read(length) or b"{}")
        with LOCK:
            if request.get("clear_log"):
                LOG.clear()
            for route in ("manifest", "object"):
                if route in request:
                    QUEUES[route] = list(request[route])
        self.send_plain(200, b"{}")

    def do_GET(self):
        if self.path == "/__log":
            with LOCK:
                body = json.dumps(LOG).encode()
            self.send_plain(200, body)
            return
        route = route_of(self.path)
        action = {}
        if route:
            with LOCK:
                if QUEUES[route]:
                    action = QUEUES[route].pop(0)
        if "status" in action:
            self.send_plain(action["status"], reason=action.get("reason"))
            self.record(action["status"], 0)
            return
        local = os.path.normpath(os.path.join(self.root, self.path.lstrip("/")))
        if not local.startswith(os.path.abspath(self.root)) or not os.path.isfile(local):
            self.send_plain(404)
            self.record(404, 0)
            return
        with open(local, "rb") as f:
            data = f.read()
        self.serve(data, action)

    def serve(self, data, action):
        size = len(data)
        status, start = 200, 0
        header_range = self.headers.get("Range")
        content_range = None
        if header_range and not action.get("ignore_range"):
            first = int(header_range.split("=", 1)[1].split("-", 1)[0])
            if first >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                self.record(416, 0)
                return
            status, start = 206, first
            content_range = "bytes %d-%d/%d" % (first, size - 1, size)
        status = action.get("force_status", status)
        body = data[start:]
        self.send_response(status)
        if "content_range" in action:
            content_range = action["content_range"]
        if content_range is not None:
            self.send_header("Content-Range", content_range)
        close_delimited = "extra" in action or "endless" in action
        if "content_length" in action:
            self.send_header("Content-Length", str(action["content_length"]))
            body = b""
        elif close_delimited:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        sent = 0
        try:
            if "close_after" in action:
                part = body[: action["close_after"]]
                self.wfile.write(part)
                sent = len(part)
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif "drip" in action:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    sent += 1
                    time.sleep(action["drip"])
            elif "stall" in action:
                self.wfile.flush()
                time.sleep(action["stall"])
                self.close_connection = True
            elif "endless" in action:
                self.wfile.write(body)
                sent = len(body)
                chunk = b"\0" * 65536
                while sent < (1 << 30):
                    self.wfile.write(chunk)
                    sent += len(chunk)
            else:
                self.wfile.write(body + b"x" * action.get("extra", 0))
                sent = len(body) + action.get("extra", 0)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
        self.record(status, sent)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    Handler.root = os.path.abspath(args.root)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(temp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
