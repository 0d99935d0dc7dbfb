# Sphinx settings of the qor_host user guide and API reference. Built by the docs target
# (docs/CMakeLists.txt), which passes the Doxygen XML directory as
# -D breathe_projects.qor_host=<dir> and the version as -D version=... -D release=....
import os

project = "qor_host"
author = "the qor_host developers"
copyright = "the qor_host developers"
release = "unknown"
version = release

extensions = ["breathe"]
breathe_projects = {"qor_host": os.environ.get("QOR_DOXYGEN_XML", "doxygen/xml")}
breathe_default_project = "qor_host"
breathe_domain_by_extension = {"h": "cpp"}
breathe_show_include = True

primary_domain = "cpp"
highlight_language = "cpp"
root_doc = "index"
exclude_patterns = ["images/README*"]
templates_path = []
html_theme = "alabaster"
html_static_path = []
html_title = "qor_host"
