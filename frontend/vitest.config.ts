import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config";

// Vitest's settings live apart from vite.config.ts, so that building the UI needs none of the
// test tools (`make run` installs the UI's packages without them).
export default defineConfig((env) =>
  mergeConfig(viteConfig(env), {
    test: {
      include: ["src/**/*.test.ts"],
      environment: "node",
    },
  }),
);
