import { defineConfig, loadEnv } from "vite";
import react from "@vitejs/plugin-react";

// The web host serves the bundle from frontend/dist with scripts under /assets/ (absolute paths).
// During development the page runs on the Vite server, which forwards /api to a norimo-web on
// port 18765; that host accepts the page's origin (http://localhost:5173) only with NORIMO_DEV=1.
// The host answers API requests only with its access token, which the page on this server has no
// cookie for: start it with NORIMO_WEB_TOKEN="$(cat ~/.norimo/web-token)" and the forwarded
// requests carry it.
function accessHeader(mode: string): Record<string, string> {
  const token = loadEnv(mode, ".", "NORIMO_").NORIMO_WEB_TOKEN?.trim();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

export default defineConfig(({ mode }) => ({
  base: "/",
  plugins: [react()],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    sourcemap: false,
  },
  server: {
    port: 5173,
    proxy: { "/api": { target: "http://127.0.0.1:18765", changeOrigin: true, headers: accessHeader(mode) } },
  },
}));
