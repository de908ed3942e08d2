# The subsystems, lowest first. Each depends only on those above it.
# The only module that calls the operating system; a port adds a backend beside posix/.
pm_module(platform BACKEND posix)
pm_module(util DEPS platform LIBS fmt::fmt spdlog::spdlog)
pm_module(json DEPS util)
pm_module(records DEPS util json)
pm_module(image DEPS util LIBS PkgConfig::SPNG PkgConfig::TURBOJPEG ${GIF_LIB} PkgConfig::WEBP PkgConfig::TIFF PkgConfig::XML2 ZLIB::ZLIB)
pm_module(trace DEPS util image)
pm_module(qr DEPS util records image trace LIBS ${QRCODEGEN_LIB})
pm_module(pdf DEPS util records image qr LIBS PkgConfig::QPDF PkgConfig::FONTS PkgConfig::RSVG)
pm_module(runtime DEPS util)
pm_module(commands DEPS util json records image trace qr pdf runtime)
pm_module(context DEPS util LIBS PkgConfig::BROTLI)
# The shell's portable core, then its backend (platform.hpp): only the backend links the window
# system and the webview.
pm_module(shell DEPS util json image runtime context EXCLUDE gtk)
pm_module(shell_gtk DIR shell/gtk DEPS util json image runtime context shell
          LIBS PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::GTK_UNIX_PRINT)
