/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The web host serves the bundle from frontend/dist with scripts under /assets/ (absolute paths).
// During development the page runs on the Vite server, which forwards /api to a norimo-web on
// port 18765; that host accepts the page's origin (http://localhost:5173) only with NORIMO_DEV=1.
export default defineConfig({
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
    proxy: { "/api": { target: "http://127.0.0.1:18765", changeOrigin: true } },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
