import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

// The program embeds exactly four files: index.html, one script, one style sheet and favicon.png.
// Everything below keeps the build to that shape and free of inline code, which the page's
// Content-Security-Policy ("script-src 'self'; style-src 'self'") would refuse.
export default defineConfig({
  plugins: [tailwindcss()],
  esbuild: { jsx: "automatic" },
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    sourcemap: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
});
